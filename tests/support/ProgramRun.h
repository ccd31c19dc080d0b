#pragma once
// Runs a program of the build to its end and keeps what it wrote on each
// stream, for tests of the command-line modes.

#include "LineReader.h"
#include "Subprocess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <sstream>
#include <string>
#include <vector>

namespace ov::test {

struct ProgramRun {
    std::string output;
    std::string error;
    int status = -1;

    std::vector<std::string> outputLines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(output);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
};

// The Orvane program of this build.
inline std::filesystem::path orvaneProgram() { return std::filesystem::path(ORVANE_BINARY_DIR) / "bin/Orvane"; }

// Starts the run at once; get() waits for its end.
inline std::future<ProgramRun> startProgram(std::filesystem::path program, std::vector<std::string> arguments)
{
    return std::async(std::launch::async, [program = std::move(program), arguments = std::move(arguments)] {
        Pipe out = Pipe::make();
        Pipe err = Pipe::make();
        Subprocess child = Subprocess::start(program, arguments, Subprocess::Streams{{}, std::move(out.write), std::move(err.write)});
        auto error = std::async(std::launch::async, [fd = err.read.get()] { return readToEnd(fd); });
        ProgramRun run;
        run.output = readToEnd(out.read.get());
        run.error = error.get();
        run.status = child.wait();
        return run;
    });
}

inline ProgramRun runProgram(std::filesystem::path program, std::vector<std::string> arguments)
{
    return startProgram(std::move(program), std::move(arguments)).get();
}

} // namespace ov::test
