/*
 * Gives a store problem as a fixed token for its kind or as a sentence built from its names.
 */
#include "store_cli/store_problem_text.hpp"

namespace sfe {

const char* problem_kind_name(StoreProblem::Kind kind) {
    switch (kind) {
    case StoreProblem::Kind::MissingContainer: return "missing_container";
    case StoreProblem::Kind::MissingFile: return "missing_file";
    case StoreProblem::Kind::TwoFiles: return "two_files";
    }
    // Reached only by a value outside the cases; having no default lets a compiler warn when a new
    // kind lacks one.
    return "unknown";
}

std::string problem_text(const StoreProblem& p) {
    // The kind decides which fields are read: the data file names matter for TwoFiles alone.
    switch (p.kind) {
    case StoreProblem::Kind::MissingContainer:
        return "missing container \"" + p.container + "\" (its file list is not there)";
    case StoreProblem::Kind::MissingFile:
        return "missing file \"" + p.file + "\" in container \"" + p.container + "\"";
    case StoreProblem::Kind::TwoFiles:
        return "two data files for file \"" + p.file + "\" in container \"" + p.container + "\": " +
               p.first_data_file + " and " + p.second_data_file + ", neither can be chosen";
    }
    return "unknown problem";
}

}  // namespace sfe
