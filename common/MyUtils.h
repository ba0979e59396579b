#pragma once

#include <string>
#include <vector>

// Small string, path and file routines shared by the viewer and the command-line tools.
//
// Paths use '/' as separator; every operation that takes a path first turns each '\' into '/'
// (getNativePath), so paths written on another platform are accepted. File operations work on
// the file system directly (no shell, no other program), report failure through their result
// and print nothing.
class CMyUtils
{
public:
  CMyUtils() = default;
  virtual ~CMyUtils() = default;

  // --- path texts ---
  static std::string getNativePath(std::string path);
  // The folder including its final '/'; "" when the path has no '/'.
  static std::string getFilePath(std::string path);
  // The path without its extension: cut before the last '.' when that '.' lies after the last
  // '/' (or there is no '/'); otherwise the whole path.
  static std::string getFileTitle(std::string path);
  // The text after the '.' at which getFileTitle cuts; "" when it does not cut.
  static std::string getFileExtension(std::string path);
  // getFileTitle without the folder.
  static std::string getPureFileTitle(std::string path);
  // A non-empty path gets a '/' appended when it does not end in one, then '\' becomes '/'.
  static void toValidatePath(std::string& path);
  static std::string validatePath(const char* path);
  // The variable's value made a folder path (toValidatePath); "" when it is not set.
  static std::string getEnv(std::string name);
  static std::string getCurrentPath();
  // The path itself when not empty, else the current folder.
  static std::string getCompletePath(std::string path);

  // --- file system ---
  // False only when the path or one of its folders does not exist; true otherwise, also when
  // access is denied.
  static bool pathExist(std::string path);
  static bool isDirectory(std::string path);
  // One folder (mode 0777 less the umask), no intermediate folders. True when it was created or
  // a folder of that name already exists, and for an empty path.
  static bool createDirectory(std::string path);
  // Removes a folder with all its contents. Symbolic links are removed as links, never followed,
  // and a path that is itself a link is left alone. True when everything was removed.
  static bool deleteDirectory(std::string path);
  // All entry names, "." and ".." included, sorted by the current locale's collation; empty
  // when the folder cannot be read.
  static std::vector<std::string> scanDirectory(std::string path);
  // Copies a regular file, replacing `to`. The copy is written to a temporary file beside `to`
  // and renamed over it, so `to` is either the old file or the complete copy. Refuses to copy a
  // file onto itself. True on success.
  static bool copyFile(std::string from, std::string to);
  static bool renameFile(std::string from, std::string to);
  static bool removeFile(std::string path);
  // Writes the first n bytes of `from` to a new file `to`; true when n bytes were read and written.
  static bool cutFile(std::string from, std::string to, long n);
  // Size in bytes of a regular file; 0 when it cannot be opened.
  static long getFileSize(std::string path);

  // --- text ---
  static void toUpperCase(std::string& s);
  static void toLowerCase(std::string& s);
  static std::string upperCase(std::string s);
  static std::string lowerCase(std::string s);
  // Removes leading and trailing space, tab, line feed, carriage return, vertical tab, form feed.
  static void trimWhiteSpace(std::string& s);
  static std::string trimmed(std::string s);
  // Replaces the first occurrence; false when there is none.
  static bool replaceString(std::string& text, std::string what, std::string with);
  // Trims the text and splits it at the separator (at any white space when the separator is
  // ' '); empty fields are dropped.
  static void parseString(std::string text, std::vector<std::string>& parts, char separator);
  // The first n characters, ending early at a NUL.
  static std::string charsToString(const char* chars, int n);
  // Applies a printf-style format holding exactly one integer conversion (d, i, o, u, x or X,
  // with flags, width and precision but no '*' and no length modifier; "%%" is free). Any other
  // format gives "".
  static std::string formatIntToString(std::string format, int value);

  // --- hexadecimal (upper-case digits; lower-case ones are not accepted) ---
  static void char2Hex(unsigned char byte, char* out3);
  // 2n digits and a NUL.
  static void charStr2HexStr(const unsigned char* bytes, char* out, int n);
  // The byte starts at 0; a valid first digit gives its value, a valid second digit then makes
  // it high * 16 + low. The second character is read only when the first is a digit.
  static void hex2Char(const char* two, unsigned char& byte);
  // Decodes n bytes from 2n characters of a NUL-terminated text. Never reads past the NUL: when
  // the text is shorter, the bytes it does not cover are set to 0 and the result is false.
  static bool hexStr2CharStr(const char* text, unsigned char* out, int n);

  static bool isBigEndian();
  // Build date as year, month number and day joined by the separator ("2017-01-20").
  static std::string getTimeStamp(char separator);
  // The same from a date in the compiler's build-date form ("Jan 20 2017"); "" with fewer than
  // three parts.
  static std::string getTimeStamp(char separator, const char* buildDate);
};
