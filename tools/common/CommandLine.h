// The command lines of svk-tool's commands and of svk-build, read in one way
// (getopt_long): options anywhere among the operands, "--name VALUE" or
// "--name=VALUE", and one wording for each kind of mistake in both tools.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace svk::tool {

struct Option {
    const char* name; // the long name, without "--"
    char shortName;   // its one-letter form ("-o"), 0 for none
    bool hasValue;
    int id; // what the handler is called with
};

// Takes one option's value (null for an option without one); returns an
// empty string when taken, else what is wrong with it ("not a whole number").
using OptionHandler = std::function<std::string(int id, const char* value)>;

// Reads argv[1..argc) (argv[0] names the program or command). On a mistake
// it prints "PROGRAM: MISTAKE" and the usage to stderr and returns false:
//   unknown option '--x'
//   --x wants a value
//   --x takes no value
//   bad value 'V' for --x: WHAT IS WRONG
//   unexpected argument 'A'      (more than maxOperands operands)
bool readCommandLine(const char* program, const char* usage, int argc, char** argv,
                     std::span<const Option> options, const OptionHandler& take,
                     std::vector<std::string>& operands, size_t maxOperands = 1);

// The same wording for a required part that is missing: prints the usage
// and gives the exit code of every command line mistake (2).
int usageMistake(const char* usage);

// The values options want, checked strictly: a whole decimal number in
// [lo, hi] and nothing else, and a finite real number and nothing else.
bool parseInt(const char* s, long long lo, long long hi, long long& out);
bool parseReal(const char* s, double& out);

} // namespace svk::tool
