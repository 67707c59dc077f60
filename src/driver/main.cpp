// kalmosa: converts a raster picture into TeX fonts and a macro file that sets it.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "driver/driver.hpp"
#include "driver/help.hpp"
#include "driver/restricted.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> parameters(argv + 1, argv + argc);
  auto given = [&](const char* flag) { return std::find(parameters.begin(), parameters.end(), flag) != parameters.end(); };
  if (given("--help")) {
    std::fputs(kalmosa::help_text().c_str(), stdout);
    return 0;
  }
  if (given("--version")) {
    std::printf("kalmosa %s\n", KALMOSA_VERSION);
    return 0;
  }
  // A diagnostic line leaves in one write: the console flushes the error stream after each.
  std::setvbuf(stderr, nullptr, _IOFBF, BUFSIZ);
  kalmosa::Console console(stdout, &std::cin, stderr);
  kalmosa::Environment environment;
  kalmosa::RunState run(console, environment);
  run.restricted = kalmosa::is_restricted_name(argv[0]);
  return kalmosa::run_kalmosa(run, parameters);
}
