// Writes the manual page with its list of picture formats made from the format table, so
// that the page cannot name other formats than the program reads.
//
//     kalmosa_manual PAGE_IN PAGE_OUT
//
// PAGE_IN holds the line `.\" FORMATS` where the list belongs.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "driver/formats.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: kalmosa_manual PAGE_IN PAGE_OUT\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  std::ostringstream page;
  std::string line;
  bool filled = false;
  while (std::getline(in, line)) {
    if (line == ".\\\" FORMATS") {
      page << kalmosa::manual_format_lines();
      filled = true;
    } else {
      page << line << '\n';
    }
  }
  if (!in.eof() || !filled) {
    std::cerr << "kalmosa_manual: " << argv[1] << " has no line .\\\" FORMATS\n";
    return 1;
  }
  std::ofstream out(argv[2]);
  out << page.str();
  return out.good() ? 0 : 1;
}
