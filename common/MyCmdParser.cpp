/*
 * Turns an argument vector into two lists: the tokens in order, and groups that each start at a
 * switch. The constructor fills both, and the const methods just read them. Lookups by name go
 * through the groups, while ExtractPureArguments edits a copy of the flat list, which also holds
 * the tokens before the first switch.
 */
#include "MyCmdParser.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace
{
// A lone "-" gets '\0' as its second character here and so counts as a switch.
bool IsSwitchToken(const std::string& token)
{
  if (token.empty() || token[0] != '-')
    return false;
  const char c = token.size() > 1 ? token[1] : '\0';
  return !((c >= '0' && c <= '9') || c == '.');
}

bool Equals(const std::string& token, const char* name)
{
  return name && token == name;
}
} // namespace

CMyCmdParser::CMyCmdParser(int argc, char** argv)
{
  // Starts at 1 to leave out the program name.
  for (int i = 1; i < argc && argv; i++)
  {
    if (!argv[i])
      continue;
    std::string token(argv[i]);
    m_listTokens.push_back(token);
    if (IsSwitchToken(token))
      m_listGroups.push_back({token});
    else if (!m_listGroups.empty())
      m_listGroups.back().push_back(token);
  }
}

// A group is created with its switch, so group[0] exists. A null name matches nothing.
const std::vector<std::string>* CMyCmdParser::FindGroup(const char* name) const
{
  for (const auto& group : m_listGroups)
    if (Equals(group[0], name))
      return &group;
  return nullptr;
}

bool CMyCmdParser::HasSwitch(const char* name) const
{
  return FindGroup(name) != nullptr;
}

bool CMyCmdParser::HasSwitch(const char* shortName, const char* longName) const
{
  return HasSwitch(shortName) || HasSwitch(longName);
}

int CMyCmdParser::GetNumberOfArguments(const char* name) const
{
  const auto* group = FindGroup(name);
  return group ? int(group->size()) - 1 : 0;
}

int CMyCmdParser::GetNumberOfArguments(const char* shortName, const char* longName) const
{
  return HasSwitch(shortName) ? GetNumberOfArguments(shortName) : GetNumberOfArguments(longName);
}

// A group that is too short is passed over: with "-a 1 -a 2 3", index 2 of -a gives "3".
std::string CMyCmdParser::GetArgument(const char* name, int index, const char* defaultValue) const
{
  if (index >= 0)
  {
    for (const auto& group : m_listGroups)
      if (Equals(group[0], name) && group.size() > size_t(index))
        return group[size_t(index)];
  }
  return defaultValue ? defaultValue : "";
}

std::string CMyCmdParser::GetArgument(const char* shortName, const char* longName, int index,
                                      const char* defaultValue) const
{
  return GetArgument(HasSwitch(shortName) ? shortName : longName, index, defaultValue);
}

std::string CMyCmdParser::ExtractPureArguments(std::vector<std::string>* out, int n, ...) const
{
  std::vector<std::string> local;
  std::vector<std::string>& tokens = out ? *out : local;
  tokens = m_listTokens;

  va_list args;
  va_start(args, n);
  for (int t = 0; t < n; t++)
  {
    // The arguments are read in this order and with these types, so the caller must pass n full
    // triples.
    const char* shortName = va_arg(args, const char*);
    const char* longName = va_arg(args, const char*);
    const int maxArguments = va_arg(args, int);
    // The count of the first group is used for every occurrence of the switch.
    const int k = std::min(maxArguments, GetNumberOfArguments(shortName, longName));
    // A negative limit leaves the switch and its arguments in place.
    if (k < 0)
      continue;
    size_t i = 0;
    while (i < tokens.size())
    {
      if (Equals(tokens[i], shortName) || Equals(tokens[i], longName))
      {
        // After the erase i already stands at the next token. With a limit of 2, "in -r 1 2 out"
        // leaves "in" and "out".
        const size_t end = std::min(tokens.size(), i + 1 + size_t(k));
        tokens.erase(tokens.begin() + std::ptrdiff_t(i), tokens.begin() + std::ptrdiff_t(end));
      }
      else
        i++;
    }
  }
  va_end(args);

  for (const auto& token : tokens)
    if (!token.empty() && token[0] == '-')
      return token;
  return std::string();
}

void CMyCmdParser::Print() const
{
  for (const auto& group : m_listGroups)
  {
    for (const auto& token : group)
      std::printf("%s   ", token.c_str());
    std::printf("%d\n", int(group.size()) - 1);
  }
}
