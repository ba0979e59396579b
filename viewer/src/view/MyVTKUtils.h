#pragma once

class vtkActor;
class vtkCamera;
class vtkFollower;

// Builders of the small VTK props the viewer places in its scenes, and camera copies. Each builder
// gives the caller's actor a mapper over a pipeline it made and drops its own references, so the
// pipeline lives as long as the actor. Points and vectors are three doubles in world millimetres.
class MyVTKUtils
{
public:
  // A 3-D vector-text label of the given scale at pos, white when rgb is null, facing camera when given;
  // never pickable or draggable.
  static void BuildAnnotation(vtkFollower* follower, const char* text, double* pos, double scale,
                              vtkCamera* camera = nullptr, double* rgb = nullptr);

  static void BuildSphereActor(double* centre, double radius, int thetaResolution, int phiResolution,
                               vtkActor* actor);
  // A capped tube from p1 to p2.
  static void BuildStickActor(double* p1, double* p2, double radius, int sides, vtkActor* actor);
  // A capped shaft from `from` to tipLength before `to`, and a cone centred there whose apex lies half
  // a tip length before `to`.
  static void BuildArrowActor(double* from, double* to, double tipLength, double coneAngle,
                              double shaftRadius, int resolution, vtkActor* actor);
  // The outline of an axis-aligned box, drawn in its flat colour.
  static void BuildBoxFrame(double xmin, double xmax, double ymin, double ymax, double zmin, double zmax,
                            vtkActor* actor);
  static void BuildBoxFrame(double* bounds, vtkActor* actor);

  static void CopyCamera(vtkCamera* from, vtkCamera* to);

  // Closed surface around the voxels that pass a test, in the volume's own grid space (voxel index times
  // voxel size). Volumes indexed [z][y][x] pass where value >= threshold; flat volumes (x fastest) pass
  // where value == label. False, and the actor untouched, when the surface is empty.
  static bool BuildContourActor(float*** volume, int* dims, float* voxelSize, double threshold,
                                vtkActor* actor);
  static bool BuildContourActor(unsigned char*** volume, int* dims, double* voxelSize, double threshold,
                                vtkActor* actor);
  static bool BuildContourActor(unsigned char*** volume, int* dims, float* voxelSize, double threshold,
                                vtkActor* actor);
  static bool BuildContourActor(int*** volume, int* dims, double* voxelSize, double threshold,
                                vtkActor* actor);
  static bool BuildContourActor(int*** volume, int* dims, float* voxelSize, double threshold,
                                vtkActor* actor);
  static bool BuildContourActor(short*** volume, int* dims, double* voxelSize, double threshold,
                                vtkActor* actor);
  static bool BuildContourActor(short*** volume, int* dims, float* voxelSize, double threshold,
                                vtkActor* actor);
  static bool BuildContourActor(float* volume, int* dims, float* voxelSize, double label, vtkActor* actor);
  static bool BuildContourActor(unsigned char* volume, int* dims, double* voxelSize, double label,
                                vtkActor* actor);
  static bool BuildContourActor(unsigned char* volume, int* dims, float* voxelSize, double label,
                                vtkActor* actor);
  static bool BuildContourActor(int* volume, int* dims, double* voxelSize, double label, vtkActor* actor);
  static bool BuildContourActor(int* volume, int* dims, float* voxelSize, double label, vtkActor* actor);
  static bool BuildContourActor(short* volume, int* dims, double* voxelSize, double label, vtkActor* actor);
  static bool BuildContourActor(short* volume, int* dims, float* voxelSize, double label, vtkActor* actor);

  // A 128-byte camera file in the machine's byte order: position, focal point, view-up, distance, roll
  // (doubles), parallel-projection and horizontal-view-angle flags (int32), view angle, parallel scale,
  // clipping range (doubles). Load leaves the camera untouched on a short file.
  static bool SaveCamera(const char* path, vtkCamera* camera);
  static bool LoadCamera(const char* path, vtkCamera* camera);
};
