// A JSON summary of a project file for scripts (`veltorpix info FILE.qv`):
// chip, model, lamp type, ports, pixels per port, canvas, the dots of every
// port of every controller and the frames of every effect. The project is
// read and checked as opening reads it, without building its grid or
// loading its frames.
#pragma once

#include <cstdio>
#include <string>

struct project_info_result {
    bool ok = false;
    std::string json;  // when ok: the summary, ending with a line break
    std::string error; // otherwise: what is wrong, naming the file
};

project_info_result project_info(const std::string& path);

// `veltorpix info FILE.qv` (argv[1] is "info"): the summary to `out`, or
// what is wrong to `err`. Returns the exit code: 0, 1 for a project that
// cannot be read whole, 2 for a wrong call.
int info_command(int argc, char** argv, std::FILE* out, std::FILE* err);
