// A whole-file replacement (the settings, the catalogue) is a new file in
// the old one's place: it keeps the old file's permission bits, and a file
// that was not there gets the usual ones of a new file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <functional>

#include "FakePlatform.h"
#include "camera/Files.h"

namespace {

struct Mode {
  bool exists = false;
  ino_t inode = 0;
  mode_t bits = 0;
};

Mode ModeOf(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
  return {true, st.st_ino, mode_t(st.st_mode & 07777)};
}

// The umask the cases run under, and the one before them back afterwards.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(FileModes, AReplacementKeepsTheOldFilesPermissionBits) {
  struct Operation {
    const char* name;
    const char* file;
    std::function<void()> run;
  };
  const Operation operations[] = {
      {"WriteSettings", kSettingsFile,
       [] {
         AppSettings = {12, 2745, 2430, 600, 450, 1110, 1170, 1};
         WriteSettings();
       }},
      {"RewriteCatalogue", kCatalogueFile,
       [] {
         RewriteCatalogue({{"pic0.pal", "2026/12/21", "a"}});
       }},
  };
  // Every mode leaves its owner the right to write, so that the file may be
  // replaced by whoever runs the tests.
  const mode_t modes[] = {0600, 0640, 0604, 0660, 0666, 0700, 0755, 0620};
  const Umask umask(022);  // would turn 0666 into 0644, 0660 into 0640
  for (const Operation& op : operations) {
    for (mode_t bits : modes) {
      SCOPED_TRACE(testing::Message() << op.name << " over a file of mode 0" << std::oct << bits);
      auto& fake = FakePlatform::Install();
      const QString file = fake.path(op.file);
      WriteBytes(file, "old bytes\r\n");
      ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), bits), 0);
      const Mode before = ModeOf(file);
      ASSERT_EQ(before.bits, bits);
      EXPECT_EQ(FailureOf(op.run), 0);
      const Mode after = ModeOf(file);
      ASSERT_TRUE(after.exists);
      EXPECT_NE(after.inode, before.inode) << "replaced, not written over";
      EXPECT_EQ(after.bits, bits) << std::oct << after.bits;
      EXPECT_NE(ReadBytes(file), "old bytes\r\n");
    }
    SCOPED_TRACE(std::string(op.name) + " with no file there");
    auto& fake = FakePlatform::Install();
    EXPECT_EQ(FailureOf(op.run), 0);
    EXPECT_EQ(ModeOf(fake.path(op.file)).bits, mode_t(0644)) << "0666 less the umask";
  }
}

}  // namespace
