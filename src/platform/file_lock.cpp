/*
 * Words the refusal of a lock file; `what` has to complete the sentence after "is", as "a folder"
 * would.
 */
#include "platform/file_lock.hpp"

#include "errors.hpp"

namespace sfe::platform {

std::string refused_lock_file_message(const std::filesystem::path& path, const std::string& what) {
    return "the lock file \"" + path_text(path) + "\" is " + what +
           "; savefile-store never writes into one, as that would overwrite the file it stands for: remove it (the "
           "next run makes its own) and run again";
}

}  // namespace sfe::platform
