#pragma once

// Shared by the lobeforge tests: running the tool in-process, small reconstruction table folders and raw
// volumes with chosen values.

#include "LobeForge.h"

#include "TempDir.h"
#include "ToolRunner.h"
#include "VolumeFixtures.h"
#include "VolumeReadBack.h"

#include <gtest/gtest.h>
#include <nifti1_io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lobeforge_test
{
inline RunResult RunTool(const std::vector<std::string>& args)
{
  return RunToolMain(LobeForge::Main, "lobeforge", args);
}

template <typename T> inline bool WriteValues(const std::string& path, const std::vector<T>& values)
{
  std::string bytes(values.size() * sizeof(T), '\0');
  if (!values.empty())
    std::memcpy(&bytes[0], values.data(), bytes.size());
  return WriteWholeFile(path, bytes);
}

// Row-major R x N matrix with M[r][r] = 1: output direction j reproduces encoding j.
inline std::vector<float> IdentityMatrix(int rows, int columns)
{
  std::vector<float> m(static_cast<size_t>(rows) * columns, 0.0f);
  for (int i = 0; i < rows && i < columns; ++i)
    m[static_cast<size_t>(i) * columns + i] = 1.0f;
  return m;
}

// A table folder for N output directions: "DSI_vectors_N.dat" (arbitrary unit rows), "DSI_neighbors_N.dat"
// with the given pairs and "DSI_matrix_RxN.dat" holding `matrix` (R = matrix.size() / N).
inline void WriteTables(const std::string& folder, int n, const std::vector<std::pair<short, short>>& pairs,
                        const std::vector<float>& matrix)
{
  std::vector<float> vectors;
  for (int j = 0; j < n; ++j)
  {
    vectors.push_back(static_cast<float>(j % 3 == 0));
    vectors.push_back(static_cast<float>(j % 3 == 1));
    vectors.push_back(static_cast<float>(j % 3 == 2));
  }
  std::vector<short> flat;
  for (const auto& p : pairs)
  {
    flat.push_back(p.first);
    flat.push_back(p.second);
  }
  ASSERT_TRUE(WriteValues(folder + "/DSI_vectors_" + std::to_string(n) + ".dat", vectors));
  ASSERT_TRUE(WriteValues(folder + "/DSI_neighbors_" + std::to_string(n) + ".dat", flat));
  const int rows = static_cast<int>(matrix.size() / n);
  ASSERT_TRUE(
      WriteValues(folder + "/DSI_matrix_" + std::to_string(rows) + "x" + std::to_string(n) + ".dat", matrix));
}

// One int16 3-D file per volume: prefix + number (start + k, zero-padded to width) + suffix of the form;
// voxel v of volume k holds value(k, v).
inline void WriteSeries(const std::string& prefix, int count, const std::vector<int>& dims,
                        const std::function<double(int, int)>& value, VolumeForm form = VolumeForm::Nii,
                        int start = 1, int width = 3)
{
  VolumeFixtureSpec spec;
  spec.dims = dims;
  spec.pixdim = {2, 2, 2};
  const int voxels = dims[0] * dims[1] * dims[2];
  for (int k = 0; k < count; ++k)
  {
    std::vector<double> values(voxels);
    for (int v = 0; v < voxels; ++v)
      values[v] = value(k, v);
    char digits[32];
    std::snprintf(digits, sizeof(digits), "%0*d", width, start + k);
    ASSERT_FALSE(WriteVolumeFixture(prefix + digits, form, spec, values).empty());
  }
}

// One int16 multi-volume file (volumes along dimension 4, or 5 with dim[4] = 1); returns its path.
inline std::string WriteMultiVolume(const std::string& base, int count, const std::vector<int>& dims,
                                    const std::function<double(int, int)>& value,
                                    VolumeForm form = VolumeForm::Nii, bool alongDim5 = false)
{
  VolumeFixtureSpec spec;
  spec.dims = dims;
  if (alongDim5)
  {
    spec.dims.push_back(1);
    spec.dims.push_back(count);
  }
  else
    spec.dims.push_back(count);
  spec.pixdim = {2, 2, 2, 1, 1};
  const int voxels = dims[0] * dims[1] * dims[2];
  std::vector<double> values(static_cast<size_t>(voxels) * count);
  for (int k = 0; k < count; ++k)
    for (int v = 0; v < voxels; ++v)
      values[static_cast<size_t>(k) * voxels + v] = value(k, v);
  return WriteVolumeFixture(base, form, spec, values);
}

} // namespace lobeforge_test
