#pragma once

#include <string>
#include <vector>

// Splits a program's argument vector into switch groups: a switch token followed by its
// arguments. A token opens a group when it begins with '-' and its second character is neither
// a digit nor '.', so "-5", "-0.5" and "-.5" are arguments (negative numbers) while "-", "-x"
// and "--zoom" are switches. Tokens before the first switch belong to no group. Switch names
// are compared as whole strings, case-sensitively. The parser knows no switch table: callers
// own their names, defaults and messages.
class CMyCmdParser
{
public:
  CMyCmdParser(int argc, char** argv);
  virtual ~CMyCmdParser() = default;

  int GetNumberOfSwitches() const { return int(m_listGroups.size()); }
  bool HasSwitch(const char* name) const;
  bool HasSwitch(const char* shortName, const char* longName) const;
  // Argument count of the first group of that switch; 0 when it was not given.
  int GetNumberOfArguments(const char* name) const;
  // The count for shortName when that switch was given, else for longName.
  int GetNumberOfArguments(const char* shortName, const char* longName) const;
  // Element `index` (1 = first argument, 0 = the switch itself) of the first group of that
  // switch that has so many elements; defaultValue otherwise (also for a negative index).
  std::string GetArgument(const char* name, int index, const char* defaultValue) const;
  std::string GetArgument(const char* shortName, const char* longName, int index,
                          const char* defaultValue) const;
  // Fills `out` with the tokens left after taking out, for each of the n triples
  // (const char* shortName, const char* longName, int maxArguments), every occurrence of the
  // switch with up to min(maxArguments, its argument count) tokens after it. Returns the first
  // leftover token that begins with '-' (a switch no triple names), or "" when there is none.
  std::string ExtractPureArguments(std::vector<std::string>* out, int n, ...) const;
  // Writes every group to standard output, with its argument count.
  void Print() const;

private:
  const std::vector<std::string>* FindGroup(const char* name) const;

  std::vector<std::vector<std::string>> m_listGroups;
  std::vector<std::string> m_listTokens;
};
