// Disk-usage exports: reading one as the other tool writes it, in blocks of any size,
// damaged ones, and a tree written as an export and read back.
#include "tree/ncdu.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "platform/files/names.h"
#include "tree/nodes.h"

using namespace treetest;

namespace {

// An export as the other tool writes it (its own output for a small directory).
const std::string Sample =
    "[1,2,{\"progname\":\"ncdu\",\"progver\":\"1.18\",\"timestamp\":1798863066},\n"
    "[{\"name\":\"/srv/data\",\"asize\":4096,\"dsize\":4096,\"dev\":65024},\n"
    "[{\"name\":\"a\",\"asize\":4096,\"dsize\":4096},\n"
    "[{\"name\":\"b\",\"asize\":4096,\"dsize\":4096},\n"
    "{\"name\":\"z\",\"asize\":5000,\"dsize\":8192}],\n"
    "{\"name\":\"f.txt\",\"asize\":6,\"dsize\":4096}]]]\n";

// Gives the text in pieces of at most `piece` bytes.
struct Pieces {
  std::string text;
  std::size_t piece;
  std::size_t at = 0;
  static i64 Read(void* context, char* buffer, u32 size) {
    auto& p = *static_cast<Pieces*>(context);
    std::size_t n = std::min({std::size_t(size), p.piece, p.text.size() - p.at});
    std::copy_n(p.text.data() + p.at, n, buffer);
    p.at += n;
    return i64(n);
  }
};

struct Read {
  bool header = false;
  bool damaged = false;
  std::string root, program;
  i64 timestamp = -1;
  u32 count = 0;
  std::string facts;
};

// Name, own bytes and subtree bytes of every node in pre-order.
std::string Facts(const DirNode* root) {
  std::string out;
  for (const DirNode* n = root; n;) {
    out += std::string(n->name.view()) + ":" + std::to_string(n->dirBytes) + "/" +
           std::to_string(n->treeBytes) + " ";
    if (n->firstChild) {
      n = n->firstChild;
      continue;
    }
    while (n != root && !n->nextSibling) n = n->parent;
    n = n == root ? nullptr : n->nextSibling;
  }
  return out;
}

Read ReadExport(const std::string& text, std::size_t piece = 1 << 20) {
  Pieces source{text, piece};
  NcduReader reader(Pieces::Read, &source);
  Read r;
  r.header = reader.ReadHeader();
  if (!r.header) return r;
  r.root = reader.RootPath();
  r.program = reader.Program();
  r.timestamp = reader.Timestamp();
  TreeOwner t(NewNode(nullptr, "C:\\", "test"));
  reader.ReadTree(t.root, r.count);
  r.damaged = reader.damaged();
  ComputeTotals(t.root);
  r.facts = Facts(t.root);
  return r;
}

}  // namespace

TEST(NcduExport, ReadsTheOtherToolsExportInBlocksOfAnySize) {
  const std::string expected = "C:\\:4096/17294 a:4102/13198 b:9096/9096 ";
  for (std::size_t piece : {std::size_t(1) << 20, std::size_t(1), std::size_t(7)}) {
    SCOPED_TRACE(piece);
    Read r = ReadExport(Sample, piece);
    ASSERT_TRUE(r.header);
    EXPECT_EQ(r.root, "/srv/data");
    EXPECT_EQ(r.program, "ncdu");
    EXPECT_EQ(r.timestamp, 1798863066);
    EXPECT_EQ(r.count, 3u);
    EXPECT_FALSE(r.damaged);
    EXPECT_EQ(r.facts, expected);
  }
}

TEST(NcduExport, NamesAreLinuxNamesWithTheirEscapes) {
  // \u00e9 and a raw UTF-8 é are the same name; a quote and a backslash inside; a byte
  // that is no UTF-8 keeps its escape form.
  const std::string text =
      "[1,0,{},[{\"name\":\"/x\"},"
      "[{\"name\":\"caf\\u00e9\"}],[{\"name\":\"caf\xC3\xA9" "2\"}],"
      "[{\"name\":\"q\\\"b\\\\s\"}],[{\"name\":\"raw\xFF\"}],"
      "[{\"name\":\"emoji\\ud83d\\ude00\"}]]]";
  Read r = ReadExport(text);
  ASSERT_TRUE(r.header);
  EXPECT_FALSE(r.damaged);
  const std::string facts = r.facts;
  EXPECT_NE(facts.find(NameToCodePage("caf\xC3\xA9") + ":0"), std::string::npos) << facts;
  EXPECT_NE(facts.find(NameToCodePage("caf\xC3\xA9" "2") + ":0"), std::string::npos) << facts;
  EXPECT_NE(facts.find(NameToCodePage("q\"b\\s") + ":0"), std::string::npos) << facts;
  EXPECT_NE(facts.find(NameToCodePage("raw\xFF") + ":0"), std::string::npos) << facts;
  EXPECT_NE(facts.find(NameToCodePage("emoji\xF0\x9F\x98\x80") + ":0"), std::string::npos) << facts;
}

// What is not an export, or not of a version this reader knows, gives no tree; damage
// further on gives the tree up to it, as a damaged tree file does.
TEST(NcduExport, DamagedExportsGiveNoTreeOrAShorterOne) {
  struct Case {
    const char* what;
    std::string text;
    bool header;
    std::string facts;  // when there is a header
  };
  const std::string head = "[1,2,{\"progname\":\"ncdu\"},[{\"name\":\"/r\",\"asize\":1}";
  const Case cases[] = {
      {"empty", "", false, ""},
      {"another major version", "[2,0,{},[{\"name\":\"/r\"}]]", false, ""},
      {"no root name", "[1,0,{},[{\"asize\":3}]]", false, ""},
      {"not JSON", "[1,0,{}\x01", false, ""},
      {"cut in a name", head + ",[{\"name\":\"a", true, "C:\\:1/1 "},
      {"cut after a directory", head + ",[{\"name\":\"a\",\"asize\":2}", true, "C:\\:1/3 a:2/2 "},
      {"a name that climbs", head + ",[{\"name\":\"..\"}],[{\"name\":\"b\"}]]]", true, "C:\\:1/1 "},
      {"a name with a slash", head + ",[{\"name\":\"x/y\"}]]]", true, "C:\\:1/1 "},
      {"a name with NUL", head + ",[{\"name\":\"x\\u0000y\"}]]]", true, "C:\\:1/1 "},
      {"a negative size", head + ",{\"name\":\"f\",\"asize\":-5}]]", true, "C:\\:1/1 "},
      {"a size past 64 bits", head + ",{\"name\":\"f\",\"asize\":99999999999999999999}]]", true,
       "C:\\:1/1 "},
      {"a lone low surrogate", head + ",[{\"name\":\"\\udc00\"}]]]", true, "C:\\:1/1 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Read r = ReadExport(c.text);
    EXPECT_EQ(r.header, c.header);
    if (!c.header || !r.header) continue;
    EXPECT_TRUE(r.damaged);
    EXPECT_EQ(r.facts, c.facts);
  }
}

TEST(NcduExport, UnknownFieldsAndNestedValuesAreSkipped) {
  const std::string text =
      "[1,2,{\"progname\":\"x\",\"extra\":{\"a\":[1,2,{\"b\":null}],\"c\":true}},"
      "[{\"name\":\"/r\",\"asize\":10,\"read_error\":true,\"mtime\":1.5e3},"
      "{\"name\":\"f\",\"asize\":5,\"excluded\":\"pattern\",\"notreg\":false},"
      "[{\"name\":\"d\",\"asize\":0,\"hlnkc\":true,\"ino\":7}]]]";
  Read r = ReadExport(text);
  ASSERT_TRUE(r.header);
  EXPECT_FALSE(r.damaged);
  EXPECT_EQ(r.facts, "C:\\:15/15 d:0/0 ");
}

// A tree written as an export reads back to the same tree: names, bytes, shape.
TEST(NcduExport, ATreeWrittenAsAnExportReadsBackTheSame) {
  TreeOwner t(BuildTree("C:\\=100(alpha=7(inner=3),caf\x82=5,\xFE" "FF" "=0,quote\"s=2)"));
  ComputeTotals(t.root);
  std::string written;
  auto sink = [](void* context, std::string_view bytes) {
    static_cast<std::string*>(context)->append(bytes);
    return true;
  };
  ASSERT_TRUE(WriteNcduExport(t.root, "/srv/data", 1700000000, sink, &written));
  EXPECT_TRUE(LooksLikeNcduExport(written));
  Read r = ReadExport(written, 3);
  ASSERT_TRUE(r.header);
  EXPECT_FALSE(r.damaged);
  EXPECT_EQ(r.root, "/srv/data");
  EXPECT_EQ(r.program, "qor");
  EXPECT_EQ(r.timestamp, 1700000000);
  EXPECT_EQ(r.facts, Facts(t.root));
}
