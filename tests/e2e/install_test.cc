// What `cmake --install` and the Debian package put where, and the manual pages' rendering.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "shared/version.h"
#include "testing/test_support.h"

namespace frl::testing {
namespace {

namespace fs = std::filesystem;

// The programs and scripts the project installs.
std::vector<std::string> programs() {
  // These names serve as file names under `bin`, both in a prefix installed by CMake and in the
  // package listing, so a newly installed program needs its entry here to be covered by either
  // test.
  return {"frl", "frlcfg", "frlsetup", "SCAN", "lha-add"};
}

// Each bare name is used in two ways: as it stands it is the source page under `docs/man`, and
// with `.gz` added it is the installed page.
const std::vector<std::string> man_pages = {"frl.1", "frlsetup.1", "frlcfg.1", "SCAN.1",
                                            "lha-add.1"};

// A missing path gives false, and a symbolic link is judged by its target because `stat` follows
// it. The execute bit tested is the one for others, so a program that just its owner may run does
// not pass.
bool executable(const fs::path& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXOTH);
}

// The package names of a control field ("Depends: a (>= 1), b | c"), without versions.
std::vector<std::string> field_packages(const std::string& control, const std::string& name) {
  std::vector<std::string> out;
  std::size_t at = control.find(name + ": ");
  if (at == std::string::npos) return out;
  at += name.size() + 2;
  // If the field is the last line and has no line end, `find` gives npos, and the huge count is
  // clamped by `substr` to the end of the text.
  std::string line = control.substr(at, control.find('\n', at) - at);
  std::string word;
  // The comma added here ends the last name like the others. With "a (>= 1), b | c" the words are
  // "a (>= 1)", " b " and " c", which become a, b and c.
  for (char c : line + ",") {
    if (c == ',' || c == '|') {
      // The version is cut before the trailing blanks are trimmed, since cutting "a (>= 1)" leaves
      // "a " with a blank of its own.
      std::size_t paren = word.find('(');
      if (paren != std::string::npos) word.resize(paren);
      while (!word.empty() && word.back() == ' ') word.pop_back();
      std::size_t start = word.find_first_not_of(' ');
      if (start != std::string::npos) out.push_back(word.substr(start));
      word.clear();
    } else {
      word += c;
    }
  }
  return out;
}

// The relative link targets of a Markdown text ("[text](target)"), anchors cut off.
std::vector<std::string> relative_links(const std::string& text) {
  std::vector<std::string> r;
  // The search resumes after each "](" it finds, and a link that is never closed ends the scan.
  for (std::size_t at = 0; (at = text.find("](", at)) != std::string::npos;) {
    at += 2;
    std::size_t end = text.find(')', at);
    if (end == std::string::npos) break;
    std::string target = text.substr(at, end - at);
    // "guide.md#setup" becomes "guide.md". A bare "#setup" becomes empty and is dropped, as are
    // targets with a scheme.
    target = target.substr(0, target.find('#'));
    if (!target.empty() && target.find("://") == std::string::npos) r.push_back(target);
  }
  return r;
}

TEST(install, puts_programs_pages_and_guides_under_the_prefix) {
  scratch_dir d;
  fs::path prefix = d / "usr";
  run_result r =
      run({"cmake", "--install", build_dir().string(), "--prefix", prefix.string()}, d.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const auto& p : programs()) EXPECT_TRUE(executable(prefix / "bin" / p)) << p;
  for (const auto& m : man_pages) {
    std::string gz = read_file(prefix / "share/man/man1" / (m + ".gz"));
    ASSERT_GE(gz.size(), 2u) << m;
    // The first two bytes are the gzip magic number; the page is not unpacked here.
    EXPECT_EQ(gz.substr(0, 2), "\x1f\x8b") << m;  // compressed as Debian keeps them
  }
  fs::path doc = prefix / "share/doc/ferrolith";
  EXPECT_TRUE(testing::exists(doc / "README.md"));
  // The archiver set frlcfg init writes, as a file of its own.
  EXPECT_EQ(read_file(prefix / "share/ferrolith/archivers.cfgset"),
            read_file(source_dir() / "tests/fixtures/archivers.cfgset"));
  EXPECT_NE(read_file(doc / "copyright").find("Copyright: 2026 The Ferrolith developers\n"),
            std::string::npos);
  std::string changelog = read_file(doc / "changelog.gz");
  ASSERT_GE(changelog.size(), 2u);
  EXPECT_EQ(changelog.substr(0, 2), "\x1f\x8b");
  for (const auto& e : fs::directory_iterator(source_dir() / "docs")) {
    if (e.path().extension() != ".md") continue;
    EXPECT_TRUE(testing::exists(doc / e.path().filename())) << e.path();
  }
  // What the README and the guides link to among the guides is found from where they are
  // installed too.
  for (const auto& e : fs::directory_iterator(doc)) {
    if (e.path().extension() != ".md") continue;
    const bool readme = e.path().filename() == "README.md";
    // A guide's links are written relative to `docs`, the README's relative to the top of the
    // tree, so each is resolved from its own source directory.
    const fs::path source = readme ? source_dir() : source_dir() / "docs";
    const std::string installed = read_file(e.path());
    for (const std::string& target : relative_links(installed)) {
      fs::path in_tree = fs::weakly_canonical(source / target);
      // The slash at the end keeps a sibling such as `docs-old` from passing as `docs`. The result
      // matters for guides alone: every relative target of the README must exist beside its
      // installed copy.
      bool in_docs = in_tree.string().rfind((source_dir() / "docs").string() + "/", 0) == 0;
      if (!readme && !in_docs) continue;  // a guide's link into the source tree
      EXPECT_TRUE(testing::exists(e.path().parent_path() / target))
          << e.path().filename() << ": " << target;
    }
  }

  // Every installed program tells the project's version.
  for (const std::string p : {"frl", "frlcfg", "frlsetup"}) {
    run_result v = run({(prefix / "bin" / p).string(), "--version"}, d.path());
    EXPECT_EQ(v.status, 0) << p;
    // Without a line end in the output, npos + 1 wraps to 0 and the empty string compared fails
    // the check.
    EXPECT_EQ(v.out.substr(0, v.out.find('\n') + 1), p + " " + version_text + "\n");
  }
}

TEST(manual_pages, render_without_warnings_and_carry_the_version) {
  scratch_dir d;
  for (const auto& m : man_pages) {
    fs::path page = source_dir() / "docs/man" / m;
    // `-ww` turns on all warnings and `-z` drops the formatted output. Warnings need not change
    // the exit status, so stderr is checked as well.
    run_result r = run({"groff", "-ww", "-z", "-man", page.string()}, d.path());
    EXPECT_EQ(r.status, 0) << m;
    EXPECT_EQ(r.err, "") << m;
    // `man` discards the formatter's messages when its output is not a terminal, unless
    // MAN_KEEP_STDERR is set; without it the check of stderr would prove nothing.
    r = run({"man", "-l", page.string()}, d.path(), {{"MANWIDTH", "80"}, {"MAN_KEEP_STDERR", "1"}});
    EXPECT_EQ(r.status, 0) << m;
    EXPECT_EQ(r.err, "") << m;
    std::string th = read_file(page).substr(0, read_file(page).find('\n'));
    EXPECT_NE(th.find(std::string("\"Ferrolith ") + version_text + "\""), std::string::npos)
        << m << ": " << th;
  }
}

TEST(debian_package, is_named_and_depends_as_a_sysop_expects) {
  scratch_dir d;
  // `-B` puts the package into the scratch directory, where the later steps look for it.
  run_result r = run(
      {"cpack", "--config", (build_dir() / "CPackConfig.cmake").string(), "-B", d.str()}, d.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  run_result arch = run({"dpkg", "--print-architecture"}, d.path());
  // The name is package, version and architecture joined by underscores. The line end that `dpkg`
  // prints must be cut off first, or the file would not be found.
  std::string deb = std::string("ferrolith_") + version_text + "_" +
                    arch.out.substr(0, arch.out.find('\n')) + ".deb";
  ASSERT_TRUE(testing::exists(d / deb)) << deb;

  run_result info = run({"dpkg-deb", "--field", (d / deb).string()}, d.path());
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("Package: ferrolith\n"), std::string::npos);
  EXPECT_NE(info.out.find(std::string("Version: ") + version_text + "\n"), std::string::npos);
  // Alternatives are flattened, so for "b | c" both b and c count as listed.
  std::vector<std::string> depends = field_packages(info.out, "Depends");
  auto has = [](const std::vector<std::string>& list, const std::string& p) {
    return std::find(list.begin(), list.end(), p) != list.end();
  };
  // The ncurses package depends on which library the build was linked with, so one of the three is
  // enough.
  EXPECT_TRUE(has(depends, "libncursesw6") || has(depends, "libncurses6") ||
              has(depends, "libtinfo6"))
      << info.out;
  EXPECT_TRUE(has(depends, "libc6")) << info.out;
  std::vector<std::string> recommends = field_packages(info.out, "Recommends");
  // Further recommended packages are allowed here, whereas the suggested ones below must match
  // exactly, order included.
  for (const char* p : {"zip", "unzip", "arj", "lhasa", "p7zip-full", "arc", "clamav"})
    EXPECT_TRUE(has(recommends, p)) << p << "\n" << info.out;
  // lha needs a Java runtime: only suggested.
  EXPECT_EQ(field_packages(info.out, "Suggests"),
            (std::vector<std::string>{"jlha-utils", "clamav-daemon", "clamdscan"}));
  EXPECT_NE(info.out.find("Maintainer: Ferrolith developers <ferrolith@example.org>\n"),
            std::string::npos);

  run_result files = run({"dpkg-deb", "--contents", (d / deb).string()}, d.path());
  // The path ends its line in the listing, so the line end makes the match whole: `frlcfg` cannot
  // stand in for `frl`.
  for (const auto& p : programs())
    EXPECT_NE(files.out.find("./usr/bin/" + p + "\n"), std::string::npos) << p;
  for (const auto& page : man_pages)
    EXPECT_NE(files.out.find("./usr/share/man/man1/" + page + ".gz\n"), std::string::npos) << page;
  EXPECT_NE(files.out.find("./usr/share/ferrolith/archivers.cfgset\n"), std::string::npos);
  for (const char* f : {"README.md", "copyright", "changelog.gz"})
    EXPECT_NE(files.out.find(std::string("./usr/share/doc/ferrolith/") + f + "\n"),
              std::string::npos)
        << f;
}

}  // namespace
}  // namespace frl::testing
