// kalmosa: converts a raster picture into TeX fonts and a macro file that sets it.
#include <malloc.h>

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
  // A diagnostic line leaves in one write: the console flushes the error stream after each,
  // and each line on a terminal. Buffers of their own spare the C library the questions of
  // what the streams are.
  static char out_buffer[BUFSIZ], err_buffer[BUFSIZ];
  std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
  std::setvbuf(stderr, err_buffer, _IOFBF, sizeof err_buffer);
  // The heap grows a megabyte at a time: the run's allocations take a few system calls, not
  // one each.
  mallopt(M_TOP_PAD, 1 << 20);
  kalmosa::Console console(stdout, &std::cin, stderr);
  kalmosa::Environment environment;
  kalmosa::RunState run(console, environment);
  run.restricted = kalmosa::is_restricted_name(argv[0]);
  return kalmosa::run_kalmosa(run, parameters);
}
