// Test support: xmllint, a standard XML parser, to hold the XML files the
// tool writes against. Tests that use it skip when it is not installed
// (.ci/packages installs it).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kr::testing {

// Whether xmllint is on PATH.
bool haveXmllint();

struct XmllintRun {
  int status = -1;  // the exit status, -1 when it could not be run
  std::string out;
  std::string err;
};

// Runs xmllint with `args`, each passed as one argument, standard input empty.
XmllintRun runXmllint(const std::vector<std::string>& args);

// The string value of the XPath `expression` in `file` as xmllint reads it
// (UTF-8 whatever the file's encoding); none when xmllint reports any error
// or warning.
std::optional<std::string> xpathString(const std::string& file, const std::string& expression);

}  // namespace kr::testing
