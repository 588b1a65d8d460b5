// The names a reading's writer gives its fields are all in the table of output names that the
// configuration checker keeps channels from taking: a field added to the writer and not to the
// table would let a channel be named after it, and the key be written twice.
#include "acquisition/reading_fields.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

TEST(OutputKeys, EveryFieldOfTheReadingWriterIsInTheTable) {
    std::ifstream in(QM384_OUTPUT_KEYS);
    const std::string table{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(table.empty());
    int fields = 0;
    qm384::acquisition::for_each_field({}, {}, [&](const qm384::acquisition::ReadingField &f) {
        const std::string key =
            "\"key\": \"" + std::string(qm384::acquisition::field_name(f)) + "\"";
        EXPECT_NE(table.find(key), std::string::npos) << key;
        ++fields;
    });
    EXPECT_EQ(fields, 12); // time, elapsed_s, uncertainty_ms, ch1..ch8, error
}

} // namespace
