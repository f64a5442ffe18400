// The environment of the runs a test starts.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

// Drops every GRANTSMITH_ setting from this process's environment, so that a
// run started from it has the settings its test gives and no others, however
// the test binary itself was started.
inline void dropInheritedSettings() {
  std::vector<std::string> names;
  for (char** at = environ; *at; ++at) {
    std::string_view entry = *at;
    if (entry.starts_with("GRANTSMITH_")) names.emplace_back(entry.substr(0, entry.find('=')));
  }
  for (const std::string& name : names) unsetenv(name.c_str());
}
