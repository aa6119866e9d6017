// The host's strict text reader: what it keeps, and where it silently stops.
#include "q2host/text_reader.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// One row of the strict reader's table. The expected ids are in file order and repeats count, so a
// list comparison also catches a reordered or merged record.
struct ReadCase {
  std::string name;
  std::string records;  // between the header and the closing "] }"
  std::vector<std::string> ids;
  bool complete;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name instead of
// a dump of its members.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// Wraps the records in a header that is the same for every row, so a difference in outcome can
// come only from the records. In the UnterminatedString row the closing bracket and brace added
// here fall inside the open string, and no later quote ends it.
std::string text_file(const std::string& records) {
  return "{\n  lang = en\n  Texts = [\n" + records + "\n  ]\n}\n";
}

class HostTextReader : public ::testing::TestWithParam<ReadCase> {};

// The header checks hold for cut-off rows too: a bad record must not undo what was read before it.
// The bad record itself yields no id, even if its Id came first and was well formed; ArrayValue
// reads Id B, then meets the list and still expects only A.
TEST_P(HostTextReader, KeepsTheRecordsBeforeTheFirstUnexpectedToken) {
  const ReadCase& c = GetParam();
  const q2host::TextReadResult result = q2host::read_text_records(text_file(c.records));
  EXPECT_TRUE(result.header_ok);
  EXPECT_EQ(result.lang, "en");
  EXPECT_EQ(result.ids, c.ids);
  EXPECT_EQ(result.complete, c.complete);
}

// The two sides of the length limit: 127 bytes are read, 128 stop the reader. The longer one is
// tried both as Id and as InheritFrom.
const std::string k127(127, 'x');
const std::string k128(128, 'x');

// Most failing rows put a good record C behind the bad one; its absence from the expected ids
// shows that the reader stops for good and does not resume at the next brace. In the row with four
// closing quotes, the first quote belongs to the text, ending the quoted hi, and the last three
// close the block.
INSTANTIATE_TEST_SUITE_P(
    Table, HostTextReader,
    ::testing::Values(
        ReadCase{"CompactAndSpaced",
                 "{Id=\"A\",DisplayName=\"a\"},\n{ Id = B  DisplayName: \"b\" }\n{Id=\"C\"}",
                 {"A", "B", "C"},
                 true},
        ReadCase{"DuplicateIdsAreBothRead",
                 "{Id=\"A\"},{Id=\"A\",DisplayName=\"again\"}",
                 {"A", "A"},
                 true},
        ReadCase{
            "FirstKeyNotId", "{Id=\"A\"},{DisplayName=\"b\",Id=\"B\"},{Id=\"C\"}", {"A"}, false},
        ReadCase{"RecordWithoutId", "{Id=\"A\"},{DisplayName=\"b\"},{Id=\"C\"}", {"A"}, false},
        ReadCase{"ArrayValue", "{Id=\"A\"},{Id=\"B\",Tags=[\"x\"]},{Id=\"C\"}", {"A"}, false},
        ReadCase{"ObjectValue", "{Id=\"A\"},{Id=\"B\",Style={Size=2}},{Id=\"C\"}", {"A"}, false},
        ReadCase{"TripleQuotedId", "{Id=\"A\"},{Id=\"\"\"B\"\"\"},{Id=\"C\"}", {"A"}, false},
        ReadCase{"TripleQuotedInheritFrom",
                 "{Id=\"A\"},{Id=\"B\",InheritFrom=\"\"\"A\"\"\"},{Id=\"C\"}",
                 {"A"},
                 false},
        ReadCase{"IdOf127BytesPasses", "{Id=\"" + k127 + "\"},{Id=\"C\"}", {k127, "C"}, true},
        ReadCase{"IdOf128BytesStops", "{Id=\"A\"},{Id=\"" + k128 + "\"},{Id=\"C\"}", {"A"}, false},
        ReadCase{"InheritFromOf128BytesStops",
                 "{Id=\"A\"},{Id=\"B\",InheritFrom=\"" + k128 + "\"},{Id=\"C\"}",
                 {"A"},
                 false},
        ReadCase{"BraceInsideAQuotedText",
                 "{Id=\"A\",DisplayName=\"} ] {\"},{Id=\"B\"}",
                 {"A", "B"},
                 true},
        ReadCase{"TripleBlockWithFourClosingQuotes",
                 "{Id=\"A\",Description=\"\"\"say \"hi\"\"\"\"},{Id=\"B\"}",
                 {"A", "B"},
                 true},
        ReadCase{"CommentsBetweenRecords", "{Id=\"A\"} /* gone } */ {Id=\"B\"}", {"A", "B"}, true},
        ReadCase{"UnterminatedString", "{Id=\"A\"},{Id=\"B\",DisplayName=\"open", {"A"}, false},
        ReadCase{"KeyWithoutSeparator",
                 "{Id=\"A\"},{Id=\"B\" DisplayName \"b\"},{Id=\"C\"}",
                 {"A"},
                 false}),
    [](const auto& info) { return info.param.name; });

// Here the text is a whole file, since the header itself varies.
struct HeaderCase {
  std::string name;
  std::string text;
  bool header_ok;
  std::size_t records;
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class HostTextReaderHeader : public ::testing::TestWithParam<HeaderCase> {};

// A refused header must also yield no ids: KeysOutOfOrder holds a well-formed record A and still
// expects a count of 0.
TEST_P(HostTextReaderHeader, AcceptsOnlyLangThenTexts) {
  const HeaderCase& c = GetParam();
  const q2host::TextReadResult result = q2host::read_text_records(c.text);
  EXPECT_EQ(result.header_ok, c.header_ok);
  EXPECT_EQ(result.ids.size(), c.records);
}

// The accepted rows cover a byte order mark and a comment before the first brace, quoted and bare
// languages, and both the equals sign and the colon as separator. KeysOutOfOrder has both keys, so
// only their order can cause the refusal.
INSTANTIATE_TEST_SUITE_P(
    Table, HostTextReaderHeader,
    ::testing::Values(HeaderCase{"ByteOrderMarkAndBanner",
                                 "\xEF\xBB\xBF/* banner */{lang=de,Texts=[{Id=\"A\"}]}", true, 1},
                      HeaderCase{"QuotedLanguage", "{lang:\"pt-BR\" Texts:[{Id=\"A\"}]}", true, 1},
                      HeaderCase{"KeysOutOfOrder", "{Texts=[{Id=\"A\"}] lang=en}", false, 0},
                      HeaderCase{"NoLang", "{Texts=[{Id=\"A\"}]}", false, 0},
                      HeaderCase{"NotATextFile", "{Units=[{Name=\"A\"}]}", false, 0}),
    [](const auto& info) { return info.param.name; });

}  // namespace
