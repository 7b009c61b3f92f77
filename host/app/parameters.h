#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mdx/property.h"

namespace vorel::app {

// The planner parameters some planner of this host reads, with the values
// each accepts. A value `--param` gives a known parameter must be one the
// planner can use: a decimal integer for an integer parameter, a finite
// decimal number for a real one, inside the parameter's range, with nothing
// after it. A key a slip away from a known one is refused; another key no
// planner here reads is passed on as it is (a host-wide default may be meant
// for a planner this host does not have), with a warning.
struct KnownParameter {
  enum class Kind { Integer, Real };

  const char* name;
  Kind kind;
  bool (*inRange)(double value);
  const char* accepts;    // the range in words, e.g. "a number of metres greater than 0"
  const char* byDefault;  // what the planner does when it is not set, in words
  const char* meaning;    // one line
};

// Every known parameter, in the order the README lists them.
const std::vector<KnownParameter>& knownParameters();

// Their names, in the same order: what a "did you mean" chooses from.
const std::vector<std::string_view>& knownParameterNames();

// The text `vorel-host params` prints: every known parameter with its
// meaning, what it accepts and its default, ending in a newline.
std::string parameterHelp();

// The known parameter of that name (exact, case-sensitive, as the planners
// look it up), or null.
const KnownParameter* findKnownParameter(std::string_view name);

// The value as the planners read it. A known parameter's value becomes a
// Property of its kind (int or double) or throws UsageError naming the
// parameter and what it accepts. Another key's value is an integer when the
// text is one (64 bits when it does not fit in an int), else a finite real
// number, else the text itself.
mdx::Property parameterValue(const std::string& name, const std::string& text);

// The last value `parameters` (in command-line order) give `name`, as the
// planners read it; none when it is not given. Throws as parameterValue().
std::optional<double> lastParameterNumber(const std::vector<std::pair<std::string, std::string>>& parameters,
                                          const char* name);

// Throws UsageError, with the known name meant, for a key that is a slip of
// the keyboard away from a known one (letter case aside): planned with the
// default instead, the survey would not be the one asked for.
void checkParameterName(const std::string& name);

// One warning line for each distinct key no planner here reads, in the order
// given.
std::vector<std::string> unknownParameterWarnings(
    const std::vector<std::pair<std::string, std::string>>& parameters);

}  // namespace vorel::app
