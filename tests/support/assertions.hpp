// Small helpers that tests share: an assertion on the kind of a raised
// failure, whether a text holds a part, and a working folder for the length
// of a scope.
#pragma once

#include "errors.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace sfe::test {

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// EXPECT_TRUE(Raises(ErrorKind::Archive, [&] { ... })): the call raises a
// failure of that kind; the message says what happened instead.
template <class F>
testing::AssertionResult Raises(ErrorKind kind, F&& f) {
    try {
        f();
    } catch (const Error& e) {
        if (e.kind() == kind) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "raised " << kind_name(e.kind()) << ": " << e.what();
    } catch (const std::exception& e) {
        return testing::AssertionFailure() << "raised a non-program exception: " << e.what();
    }
    return testing::AssertionFailure() << "raised nothing";
}

// EXPECT_TRUE(Raises(ErrorKind::Io, "no space left", [&] { ... })): the same,
// and the message holds `gist`.
template <class F>
testing::AssertionResult Raises(ErrorKind kind, std::string_view gist, F&& f) {
    try {
        f();
    } catch (const Error& e) {
        if (e.kind() != kind)
            return testing::AssertionFailure() << "raised " << kind_name(e.kind()) << ": " << e.what();
        if (std::string_view(e.what()).find(gist) == std::string_view::npos)
            return testing::AssertionFailure() << "raised " << kind_name(e.kind()) << " without \""
                                               << gist << "\" in its message: " << e.what();
        return testing::AssertionSuccess();
    } catch (const std::exception& e) {
        return testing::AssertionFailure() << "raised a non-program exception: " << e.what();
    }
    return testing::AssertionFailure() << "raised nothing";
}

// Runs a test in a folder of its own and returns to the previous one.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~WorkingDirectory() { std::filesystem::current_path(old_); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path old_;
};

}  // namespace sfe::test
