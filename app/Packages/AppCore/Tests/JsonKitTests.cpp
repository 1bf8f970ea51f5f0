/*
 * Checks the helpers that read and write stored JSON, together with the UUID and date forms used
 * in it. JsonRead turns bytes into values and reports why a field is unusable; JsonWriter builds
 * text through chained calls and hands it out only from finish(), which gives nothing after an
 * error. Several tests send a value through both, since numbers and dates must come back
 * unchanged. One test also changes the process locale and has to restore it.
 */
#include "AppCore/Date.h"
#include "AppCore/JsonRead.h"
#include "AppCore/JsonWriter.h"
#include "AppCore/UuidText.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

TEST(JsonRead, TellsMissingNullAndWrongTypeApart)
{
    const auto object = *JsonRead::parseObject(R"({"a":null,"b":"x","c":3})");
    // A field has four states: missing, null, wrong type and present. Callers can thus treat an
    // absent key differently from a damaged one.
    EXPECT_TRUE(JsonRead::string(object, u"missing").isMissing());
    EXPECT_TRUE(JsonRead::string(object, u"a").isNull());
    EXPECT_TRUE(JsonRead::string(object, u"c").isWrongType());
    EXPECT_EQ(JsonRead::string(object, u"b").optional(), QString("x"));
    EXPECT_TRUE(JsonRead::integer(object, u"b").isWrongType());
}

TEST(JsonRead, IntegersAreIntegralNumbersOnly)
{
    struct Case {
        const char* json;
        JsonFieldState state;
        qint64 value;
    };
    // What counts is the value, not the spelling: 7.0 is an integer, 7.5 is not, and 1e300 does
    // not fit into 64 bits. 9007199254740993 is 2^53 + 1, which a double cannot hold, so reading
    // it through a double would give a neighbouring number.
    const Case cases[] = {
        {R"({"v":7})", JsonFieldState::Present, 7},
        {R"({"v":-7})", JsonFieldState::Present, -7},
        {R"({"v":7.0})", JsonFieldState::Present, 7},
        {R"({"v":7.5})", JsonFieldState::WrongType, 0},
        {R"({"v":1e300})", JsonFieldState::WrongType, 0},
        {R"({"v":9007199254740993})", JsonFieldState::Present, 9007199254740993LL},
        {R"({"v":true})", JsonFieldState::WrongType, 0},
        {R"({"v":"7"})", JsonFieldState::WrongType, 0},
    };
    for (const Case& c : cases) {
        const auto object = JsonRead::parseObject(QByteArray(c.json));
        ASSERT_TRUE(object) << c.json;
        const auto field = JsonRead::integer(*object, u"v");
        EXPECT_EQ(field.state, c.state) << c.json;
        // The value is compared only for present fields; the zeros in the other rows are fillers.
        if (c.state == JsonFieldState::Present) {
            EXPECT_EQ(field.value, c.value) << c.json;
        }
    }
    EXPECT_TRUE(JsonRead::isIntegerLiteral(QJsonValue(qint64(3))));
    EXPECT_FALSE(JsonRead::isIntegerLiteral(JsonRead::parse("3.5").value()));
}

TEST(JsonRead, ParseTakesScalarsAndRefusesGarbage)
{
    EXPECT_EQ(JsonRead::parse("12")->toInteger(), 12);
    EXPECT_EQ(JsonRead::parse("\"a\"")->toString(), "a");
    EXPECT_FALSE(JsonRead::parse(""));
    EXPECT_FALSE(JsonRead::parse("{"));
    // Content after the first value is refused, so damaged text cannot pass as its valid
    // beginning.
    EXPECT_FALSE(JsonRead::parse("1 2"));
    EXPECT_FALSE(JsonRead::parse("NaN"));
    EXPECT_FALSE(JsonRead::parseObject("[1]"));
    EXPECT_FALSE(JsonRead::parseArray("{}"));
}

TEST(UuidText, StrictForm)
{
    const QString upper = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    const auto parsed = UuidText::parse(upper);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(UuidText::format(*parsed), upper);
    EXPECT_EQ(UuidText::parse(upper.toLower()), parsed);
    // The null UUID is well-formed text, so failure has to show as an empty optional and not as a
    // null QUuid.
    EXPECT_TRUE(UuidText::parse(u"00000000-0000-0000-0000-000000000000"));
    // Braces, missing hyphens, a leading blank, a digit outside hex, another separator and empty
    // text are all refused. Reading takes both cases, while format() writes upper case.
    for (const char* bad : {"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}", "E621E1F8C36C495A93FC0C247A3E6E5F",
                            " E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",
                            "E621E1F8-C36C-495A-93FC+0C247A3E6E5F", ""}) {
        EXPECT_FALSE(UuidText::parse(QString(bad))) << bad;
    }
}

TEST(Date, ReferenceEpochAndRoundTrip)
{
    // 978307200 is the number of seconds from 1970 to the start of 2001 in UTC, where the
    // reference count is 0.
    const Date reference = Date::fromUnixSeconds(978307200.0);
    EXPECT_EQ(reference.secondsSinceReference(), 0.0);
    EXPECT_EQ(reference.toIsoString(), "2001-01-01T00:00:00.000Z");
    const auto object = *JsonRead::parseObject(R"({"d":123456.789})");
    const auto date = JsonRead::date(object, u"d");
    ASSERT_TRUE(date.isPresent());
    JsonWriter writer;
    // A date is stored as a bare number of seconds since the reference date, so the text comes
    // back exactly as it was read.
    writer.beginObject().field(u"d", date.value).endObject();
    EXPECT_EQ(*writer.finish(), R"({"d":123456.789})");
}

TEST(JsonWriter, KeepsKeyOrderAndEscapes)
{
    // The writer keeps the order of the calls, so z stays before a. The nested object comes from a
    // QJsonObject, which sorts its keys, and so has a before b.
    JsonWriter writer;
    writer.beginObject()
        .field(u"z", 1)
        .field(u"a", QString("q\"\\\n\x01ü"))
        .key(u"list")
        .beginArray()
        .value(true)
        .null()
        .value(0.5)
        .endArray()
        .field(u"nested", QJsonValue(QJsonObject{{"b", 1}, {"a", 2}}))
        .endObject();
    EXPECT_EQ(QString::fromUtf8(*writer.finish()),
              QString::fromUtf8(R"({"z":1,"a":"q\"\\\n\u0001ü","list":[true,null,0.5],"nested":{"a":2,"b":1}})"));
}

TEST(JsonWriter, NeverWritesNonFiniteNumbers)
{
    for (double bad :
         {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        JsonWriter writer;
        writer.beginObject().field(u"v", bad).endObject();
        // JSON has no form for NaN or infinity. One such number spoils the whole document:
        // finish() gives nothing, and neither does encode() for a bad number inside an array.
        EXPECT_TRUE(writer.failed());
        EXPECT_FALSE(writer.finish());
        EXPECT_FALSE(JsonWriter::encode(QJsonValue(QJsonArray{1, bad})));
    }
}

TEST(JsonWriter, NumbersReadBackExactly)
{
    // The comparison is exact on purpose: with too few digits written, a value such as 1.0 / 3.0
    // would read back as a different double.
    for (double d : {0.1, 1.0 / 3.0, 123456789.123456789, -2.5e-7, 1e21, 42.0}) {
        JsonWriter writer;
        writer.beginArray().value(d).endArray();
        const auto array = JsonRead::parseArray(*writer.finish());
        ASSERT_TRUE(array);
        EXPECT_EQ(array->at(0).toDouble(), d);
    }
}

// QCoreApplication adopts the user's locale on Unix; a German one writes
// "0,5" through the C library's number formatting. Stored JSON must not
// change with it. The test builds a small locale whose decimal separator is
// a comma, so it does not depend on the locales installed.
TEST(JsonWriter, NumbersIgnoreTheProcessLocale)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile source(dir.filePath(QStringLiteral("comma.def")));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\ngrouping 3\nEND LC_NUMERIC\n");
    source.close();
    QProcess localedef;
    // -c asks for output even when there are warnings, and -i names the source. The output name
    // contains a slash, so the locale is written into this directory and not into the system's
    // archive.
    localedef.start(QStringLiteral("localedef"), {QStringLiteral("-c"), QStringLiteral("-i"), source.fileName(),
                                                  dir.filePath(QStringLiteral("comma"))});
    // Looks for the result instead of the exit code, because localedef can report warnings and
    // still have written the locale.
    if (!localedef.waitForFinished(30000) || !QDir(dir.filePath(QStringLiteral("comma"))).exists()) {
        GTEST_SKIP() << "localedef could not build the test locale";
    }

    // Null when the variable is unset, which differs from an empty value; the restore step below
    // relies on that.
    const QByteArray oldPath = qgetenv("LOCPATH");
    // Copied into a string, since the next setlocale() call may overwrite the text behind the
    // returned pointer.
    const std::string oldLocale = std::setlocale(LC_NUMERIC, nullptr);
    // glibc searches LOCPATH for compiled locales, so it must be set before the locale is selected
    // by name.
    qputenv("LOCPATH", QFile::encodeName(dir.path()));
    const bool switched = std::setlocale(LC_NUMERIC, "comma") != nullptr;
    // Declared outside the block so that the bytes can be checked after the locale has been
    // restored.
    std::optional<QByteArray> bytes;
    if (switched) {
        JsonWriter writer;
        writer.beginArray().value(0.5).value(-2.5e-7).value(1.0 / 3.0).value(1e300).endArray();
        bytes = writer.finish();
    }
    // Restored before any check: ASSERT and GTEST_SKIP leave the function at once and would pass
    // the comma locale on to the tests that follow.
    std::setlocale(LC_NUMERIC, oldLocale.c_str());
    if (oldPath.isNull()) {
        qunsetenv("LOCPATH");
    } else {
        qputenv("LOCPATH", oldPath);
    }
    if (!switched) {
        GTEST_SKIP() << "the test locale could not be selected";
    }

    ASSERT_TRUE(bytes);
    const auto array = JsonRead::parseArray(*bytes);
    ASSERT_TRUE(array) << bytes->constData();
    // The size matters, because decimal commas would still give a valid array: 0,5 reads as two
    // elements, and the four numbers would become seven.
    ASSERT_EQ(array->size(), 4);
    EXPECT_EQ(array->at(0).toDouble(), 0.5);
    EXPECT_EQ(array->at(1).toDouble(), -2.5e-7);
    EXPECT_EQ(array->at(2).toDouble(), 1.0 / 3.0);
    EXPECT_EQ(array->at(3).toDouble(), 1e300);
}

TEST(JsonWriter, UnbalancedNestingGivesNothing)
{
    JsonWriter open;
    open.beginObject();
    EXPECT_FALSE(open.finish());
    JsonWriter dangling;
    // The key never receives a value, so closing the object cannot complete it.
    dangling.beginObject().key(u"a").endObject();
    EXPECT_FALSE(dangling.finish());
}
