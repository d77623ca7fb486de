// The lines of a printed text, without their line ends.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace x86dasm::test {

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace x86dasm::test
