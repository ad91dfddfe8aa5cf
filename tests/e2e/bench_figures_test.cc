// scripts/bench-figures, which draws the bench's figures: a well-formed SVG with a point for every
// figure, whatever number of runs, series and sizes the bench measured.
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/test_support.h"

namespace frl::testing {
namespace {

// Parses the SVG with python3's XML parser and prints what it drew: the root's tag, then the
// number of circles and of polylines.
const char* const count_shapes =
    "import sys, xml.dom.minidom as m\n"
    "d = m.parse(sys.argv[1]).documentElement\n"
    "print(d.tagName, len(d.getElementsByTagName('circle')), "
    "len(d.getElementsByTagName('polyline')))\n";

TEST(bench_figures, draws_a_well_formed_svg_for_any_number_of_figures) {
  if (run({"python3", "-c", ""}, ".").status != 0) GTEST_SKIP() << "no python3 to parse the SVG";
  scratch_dir d;
  struct {
    const char* name;
    std::string figures;
    std::string drawn;  // "svg CIRCLES POLYLINES": a circle per run and per growth point
  } cases[] = {
      {"two sizes, a label to escape",
       "note\tMachine: A & B <test>, 4 CPUs\n"
       "overhead\t1\t11.2\t11.6\t0.967\noverhead\t2\t10.5\t9.7\t1.079\noverhead\t3\t9.4\t10.1\t0."
       "933\n"
       "growth\tonce per pass\t10000\t0.609\ngrowth\tonce per pass\t100000\t2.742\n"
       "growth\tfor every file\t10000\t1.817\ngrowth\tfor every file\t100000\t37.401\n",
       "svg 7 2"},
      {"many sizes, one missing, out of order",
       "overhead\t1\t1\t1\t1.0\n"
       "growth\tA\t40000\t3\ngrowth\tA\t10000\t1\ngrowth\tA\t20000\t2.5\n"
       "growth\tB\t10000\t1.2\ngrowth\tB\t40000\t9\ngrowth\tC\t20000\t4\n",
       "svg 7 3"},
      {"one size", "growth\tA\t10000\t0.5\n", "svg 1 1"},
      {"parallel runs beside the runs, and their key",
       "overhead\t1\t1.1\t1\t1.1\noverhead\t2\t1.2\t1\t1.2\n"
       "parallel\t1\t0.3\t0.25\t1.2\nparallel\t2\t0.3\t0.3\t1.0\n",
       "svg 5 0"},
      {"nothing measured", "", "svg 0 0"},
  };
  for (const auto& k : cases) {
    write_file(d / "figures.tsv", k.figures);
    run_result r =
        run({(source_dir() / "scripts" / "bench-figures").string(), "figures.tsv"}, d.path());
    ASSERT_EQ(r.status, 0) << k.name << "\n" << r.err;
    write_file(d / "bench.svg", r.out);
    run_result parsed = run({"python3", "-c", count_shapes, "bench.svg"}, d.path());
    EXPECT_EQ(parsed.status, 0) << k.name << "\n" << parsed.err << r.out;
    EXPECT_EQ(parsed.out, k.drawn + "\n") << k.name;
  }
}

}  // namespace
}  // namespace frl::testing
