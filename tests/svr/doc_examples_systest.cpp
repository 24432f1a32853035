// Every example block of README.md and docs/ that talks to a port (names the
// loop-back address: nc, curl, a Python client), run with
// /bin/sh as written against the whole stack, one document per case in the
// documents' order, and its output compared with the reply the document
// gives on the line after the block: "→ `reply`" (several spans are joined;
// "…" stands for any text; line ends of the output are dropped). A block
// that only listens says "<!-- example not run: reason -->" instead.
#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/svr/support/lua_install.h"
#include "tests/svr/support/whole_stack.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

namespace fs = std::filesystem;

struct Example {
  int line = 0;          // of the block's first line
  std::string script;    // the block, without its indent
  std::string expected;  // the reply; empty with skip
  bool skip = false;
  std::string problem;  // a block that talks to a port without a reply line
};

// nc, curl, a Python socket: whatever names the loop-back address.
const std::regex kTalks(R"(\b(127\.0\.0\.1|localhost)\b)");
const std::string kArrow = "\xe2\x86\x92";     // →
const std::string kAnything = "\xe2\x80\xa6";  // …

// The reply spans of a "→ `...`" line; nothing when the line is no reply line.
std::vector<std::string> replySpans(const std::string& line) {
  std::vector<std::string> spans;
  if (line.rfind(kArrow, 0) != 0) return spans;
  static const std::regex span("`([^`]*)`");
  for (auto it = std::sregex_iterator(line.begin(), line.end(), span); it != std::sregex_iterator(); ++it)
    spans.push_back((*it)[1].str());
  return spans;
}

std::vector<Example> examplesOf(const std::string& markdown) {
  std::vector<std::string> lines;
  std::istringstream in(markdown);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::vector<Example> found;
  for (std::size_t i = 0; i < lines.size();) {
    Example ex;
    ex.line = static_cast<int>(i) + 1;
    std::size_t next = i + 1;
    const bool fenced = lines[i].rfind("```", 0) == 0;
    const bool indented = lines[i].rfind("    ", 0) == 0 && (i == 0 || lines[i - 1].empty());
    if (fenced) {
      for (next = i + 1; next < lines.size() && lines[next].rfind("```", 0) != 0; ++next)
        ex.script += lines[next] + "\n";
      ++next;
    } else if (indented) {
      for (next = i; next < lines.size() && lines[next].rfind("    ", 0) == 0; ++next)
        ex.script += lines[next].substr(4) + "\n";
    } else {
      ++i;
      continue;
    }
    i = next;
    if (!std::regex_search(ex.script, kTalks)) continue;
    while (next < lines.size() && lines[next].empty()) ++next;
    const std::string after = next < lines.size() ? lines[next] : "";
    const std::vector<std::string> spans = replySpans(after);
    if (after.rfind("<!-- example not run:", 0) == 0) {
      ex.skip = true;
    } else if (spans.empty()) {
      ex.problem = "talks to a port but gives no reply line";
    } else {
      for (const std::string& s : spans) ex.expected += s;
    }
    found.push_back(ex);
  }
  return found;
}

bool matches(const std::string& expected, const std::string& actual) {
  std::string pattern;
  std::size_t at = 0;
  for (std::size_t star; (star = expected.find(kAnything, at)) != std::string::npos; at = star + kAnything.size()) {
    pattern += std::regex_replace(expected.substr(at, star - at), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    pattern += ".*";
  }
  pattern += std::regex_replace(expected.substr(at), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
  return std::regex_match(actual, std::regex(pattern));
}

// The documents, README first, then docs/ in name order.
std::vector<std::string> documents() {
  std::vector<std::string> docs;
  const fs::path top = built::kSourceDir;
  for (const auto& entry : fs::recursive_directory_iterator(top / "docs")) {
    if (entry.path().extension() == ".md") docs.push_back(fs::relative(entry.path(), top).string());
  }
  std::sort(docs.begin(), docs.end());
  docs.insert(docs.begin(), "README.md");
  return docs;
}

TEST(DocExampleBlocks, ReplyLinesAreFoundAndMatched) {
  struct Case {
    const char* markdown;
    std::vector<std::string> expected;  // per found block; "!" a problem, "-" skipped
  };
  const Case cases[] = {
      {"Text\n\n    printf 'A()' | nc -q 5 127.0.0.1 29999\n\n\xe2\x86\x92 `0,{},A();`\n", {"0,{},A();"}},
      {"```sh\ncurl -s http://127.0.0.1:12345/x\n```\n\xe2\x86\x92 `a` then `b`\n", {"ab"}},
      {"    printf 'A()' | nc -q 5 127.0.0.1 29999\nno reply here\n", {"!"}},
      {"    nc -klu 127.0.0.1 5000\n<!-- example not run: listens -->\n", {"-"}},
      {"    ./scripts/run.sh\n\n    make\n", {}},
      // A Python client talks to a port as well: it needs its reply line.
      {"```sh\npython3 - <<'PY'\nsocket.create_connection((\"127.0.0.1\", 30004))\nPY\n```\nno reply\n", {"!"}},
      {"```sh\npython3 - <<'PY'\nurlopen(\"http://localhost:22001/x\")\nPY\n```\n\xe2\x86\x92 `1440`\n", {"1440"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const Example& ex : examplesOf(c.markdown))
      got.push_back(!ex.problem.empty() ? "!" : ex.skip ? "-" : ex.expected);
    EXPECT_EQ(got, c.expected) << c.markdown;
  }
  EXPECT_TRUE(matches("{\"value\":\"\xe2\x80\xa6\",\"x\":1}", "{\"value\":\"start\",\"x\":1}"));
  EXPECT_FALSE(matches("{\"value\":\"\xe2\x80\xa6\",\"x\":1}", "{\"value\":\"start\",\"x\":2}"));
  EXPECT_FALSE(matches("0,{},A();", "0,{},A();0,{},A();"));
}

class DocExamples : public WholeStack, public ::testing::WithParamInterface<std::string> {
 protected:
  void TearDown() override {
    fs::remove("/tmp/doc_example.sh");
    fs::remove("/tmp/doc_example.out");
    fs::remove("/tmp/doc_example.err");
    WholeStack::TearDown();
  }
};

TEST_P(DocExamples, RunAsWrittenAndAnswerAsShown) {
  const std::string doc = GetParam();
  const std::vector<Example> examples = examplesOf(readFile(std::string(built::kSourceDir) + "/" + doc));
  for (const Example& ex : examples) EXPECT_TRUE(ex.problem.empty()) << doc << ":" << ex.line << ": " << ex.problem;
  if (std::none_of(examples.begin(), examples.end(), [](const Example& e) { return !e.skip && e.problem.empty(); }))
    return;
  ASSERT_NO_FATAL_FAILURE(installLuaInterpreter());
  ASSERT_NO_FATAL_FAILURE(start("0,90,-50,0"));
  for (const Example& ex : examples) {
    if (ex.skip || !ex.problem.empty()) continue;
    writeInstalled("/tmp/doc_example.sh", ex.script);
    const std::string line = "cd '" + std::string(built::kSourceDir) +
                             "' && timeout 30 /bin/sh /tmp/doc_example.sh >/tmp/doc_example.out 2>/tmp/doc_example.err";
    const int status = std::system(line.c_str());
    std::string out = readFile("/tmp/doc_example.out");
    out.erase(std::remove_if(out.begin(), out.end(), [](char c) { return c == '\n' || c == '\r'; }), out.end());
    EXPECT_EQ(status, 0) << doc << ":" << ex.line << "\n" << ex.script << readFile("/tmp/doc_example.err");
    EXPECT_TRUE(matches(ex.expected, out)) << doc << ":" << ex.line << "\n"
                                           << ex.script << "expected: " << ex.expected << "\nreceived: " << out << "\n"
                                           << readFile("/tmp/doc_example.err");
  }
}

INSTANTIATE_TEST_SUITE_P(Docs, DocExamples, ::testing::ValuesIn(documents()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
