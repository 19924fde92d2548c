// Running a command many times, in turns with others, and taking its wall
// time, processor time and peak memory: what the benchmarks share.
#pragma once

#include <string>
#include <vector>

struct command {
  std::vector<std::string> args;
  bool c_locale = false;          // run with LC_ALL=C
  const char* out = "/dev/null";  // where standard output goes
  std::vector<double> secs;       // wall time of each timed run
  std::vector<double> cpu;        // user and system time of each timed run
  long peak_kib = 0;              // largest resident set of any run
};

// Runs `c` once, standard input and error on /dev/null, in a session of its
// own: with no controlling terminal a lookup of many matches ends at once
// instead of opening the chooser on the terminal the benchmark runs in.
// Returns false, with a message, if it could not be started, was killed by a
// signal or failed with a status above 1. `timed` runs add their times.
bool run(command& c, bool timed);

double median(std::vector<double> v);
