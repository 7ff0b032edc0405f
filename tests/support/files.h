// Files of the tests: a scratch directory of its own per test, and whole files
// read and written as bytes.
#ifndef KESTRINE_TESTS_SUPPORT_FILES_H_
#define KESTRINE_TESTS_SUPPORT_FILES_H_

#include <filesystem>
#include <string>

namespace support {

std::string read_file(const std::filesystem::path& path);
// Creates or empties the file; false when it could not be written.
bool write_file(const std::filesystem::path& path, const std::string& bytes);

// A new directory under the system's temporary directory, with a unique name
// starting with `prefix`, removed with all its contents when the object goes.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string& prefix = "kestrine-test");
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // Keeps the directory for a look after a failure.
  void keep() { keep_ = true; }

 private:
  std::filesystem::path path_;
  bool keep_ = false;
};

}  // namespace support

#endif  // KESTRINE_TESTS_SUPPORT_FILES_H_
