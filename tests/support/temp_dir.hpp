#pragma once
// A fresh directory for one test, removed with everything in it when the test is done.
#include <filesystem>
#include <string>

namespace testsupport {

class TempDir {
  public:
    // Throws std::runtime_error when the directory cannot be made.
    explicit TempDir(const std::filesystem::path& parent = std::filesystem::temp_directory_path(),
                     const std::string& prefix = "korvo-test-");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& child) const { return path_ / child; }

  private:
    std::filesystem::path path_;
};

}  // namespace testsupport
