// The running bundle read from its directory, and the local calendar behind calendar triggers.
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "korvo/notifications/centre.hpp"
#include "platform/bundle.hpp"

namespace {

namespace fs = std::filesystem;

// Gives a test an empty directory of its own to build bundles in, and removes it afterwards; the
// process id in its name keeps parallel runs apart.
class BundleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("notify-bundle-" + std::to_string(::getpid()));
        fs::remove_all(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // Writes the property list and returns the path where the executable would be. No file is
    // created there, so the lookup has to work from the path alone. An empty `info_plist` still
    // leaves an empty Info.plist behind.
    fs::path make_bundle(const std::string& name, const std::string& info_plist) {
        fs::path contents = root_ / name / "Contents";
        fs::create_directories(contents / "MacOS");
        std::ofstream(contents / "Info.plist", std::ios::binary) << info_plist;
        return contents / "MacOS" / "korvo";
    }

    static std::string binary_plist(const char* identifier) {
        plist_t dict = plist_new_dict();
        // The dictionary takes over the nodes put into it, so the single plist_free below releases
        // them as well.
        plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string(identifier));
        plist_dict_set_item(dict, "CFBundleName", plist_new_string("Korvo"));
        char* bytes = nullptr;
        uint32_t length = 0;
        plist_to_bin(dict, &bytes, &length);
        // A binary property list contains zero bytes, so the string is built from the length and
        // not up to the first zero.
        std::string out(bytes, length);
        std::free(bytes);
        plist_free(dict);
        return out;
    }

    // `entries` goes into the dictionary as it is: the caller supplies whole key and value
    // elements, already escaped.
    static std::string xml_plist(const std::string& entries) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + entries +
               "</dict></plist>\n";
    }

    fs::path root_;
};

TEST_F(BundleTest, IdentifierAndNameFromXmlAndBinaryPropertyLists) {
    std::optional<platform::Bundle> xml = platform::bundle_of_executable(
        make_bundle("Korvo.app", xml_plist("<key>CFBundleIdentifier</key><string>com.vantrelosium.korvo.mac</string>"
                                           "<key>CFBundleDisplayName</key><string>Korvo</string>")));
    ASSERT_TRUE(xml);
    // The bundle is the directory three levels above the executable:
    // Korvo.app/Contents/MacOS/korvo leads to Korvo.app.
    EXPECT_EQ(xml->path, root_ / "Korvo.app");
    EXPECT_EQ(xml->identifier, "com.vantrelosium.korvo.mac");
    EXPECT_EQ(xml->name, "Korvo");

    std::optional<platform::Bundle> binary =
        platform::bundle_of_executable(make_bundle("Binary.app", binary_plist("com.example.binary")));
    ASSERT_TRUE(binary);
    EXPECT_EQ(binary->identifier, "com.example.binary");
    // Here the name comes from CFBundleName, while the XML bundle above has CFBundleDisplayName
    // alone; either key is enough.
    EXPECT_EQ(binary->name, "Korvo");
}

TEST_F(BundleTest, WhatIsNotABundleWithAnIdentifier) {
    const struct {
        const char* name;
        std::string plist;
    } cases[] = {
        {"Missing.app", ""},
        {"Garbage.app", std::string("\x00\x01 not a property list", 22)},
        {"Array.app", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"},
        {"Number.app", xml_plist("<key>CFBundleIdentifier</key><integer>5</integer>")},
    };
    // Missing.app does have an Info.plist, an empty one. The garbage text is given its length of
    // 22 because it starts with a zero byte, at which a plain C string would end.
    for (const auto& c : cases) {
        std::optional<platform::Bundle> bundle = platform::bundle_of_executable(make_bundle(c.name, c.plist));
        // The directory layout alone makes it a bundle; what an unusable property list costs is
        // the identifier, also when the key is there with a number as its value.
        ASSERT_TRUE(bundle) << c.name;
        EXPECT_EQ(bundle->path, root_ / c.name);
        EXPECT_FALSE(bundle->identifier) << c.name;
    }
}

// The identifier is read from the bundle as it is at each call: rewrites in place (same size, at
// once or after the file has settled), replacement and removal all show at the next call.
TEST_F(BundleTest, ChangesToInfoPlistShowAtTheNextCall) {
    const auto plist = [](const char* identifier) {
        return xml_plist(std::string("<key>CFBundleIdentifier</key><string>") + identifier + "</string>");
    };
    const fs::path executable = make_bundle("Changing.app", plist("com.example.aaaa"));
    const fs::path info = root_ / "Changing.app" / "Contents" / "Info.plist";
    // Opening for both reading and writing does not truncate, so the same file is overwritten from
    // its start. The identifiers must therefore be equally long, or the tail of the old text would
    // remain.
    const auto rewrite_in_place = [&](const char* identifier) {
        std::fstream(info, std::ios::in | std::ios::out | std::ios::binary) << plist(identifier);
    };
    EXPECT_EQ(platform::bundle_of_executable(executable)->identifier, "com.example.aaaa");
    rewrite_in_place("com.example.bbbb");
    EXPECT_EQ(platform::bundle_of_executable(executable)->identifier, "com.example.bbbb");

    // Settled for over a second: now it may be remembered, and changes must still show.
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::seconds(5);
    // Setting the modification time back also sets the file's change time to now, which cannot be
    // back-dated. The sleep lets that one grow older than a second too.
    fs::last_write_time(info, old_time);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(platform::bundle_of_executable(executable)->identifier, "com.example.bbbb");
    // The second read may be answered from what the first one remembered and must give the same
    // identifier.
    EXPECT_EQ(platform::bundle_of_executable(executable)->identifier, "com.example.bbbb");
    // The size stays the same again, so a check of the size alone would miss this change.
    rewrite_in_place("com.example.cccc");
    EXPECT_EQ(platform::bundle_of_executable(executable)->identifier, "com.example.cccc");

    const fs::path replacement = info.string() + ".new";
    std::ofstream(replacement, std::ios::binary) << plist("com.example.dddd");
    // The rename puts a different file under the old name in one step, unlike the rewrites above,
    // which kept the file.
    fs::rename(replacement, info);
    EXPECT_EQ(platform::bundle_of_executable(executable)->identifier, "com.example.dddd");
    fs::remove(info);
    // The result is dereferenced unchecked: without its Info.plist the bundle must still be found,
    // just with no identifier.
    EXPECT_FALSE(platform::bundle_of_executable(executable)->identifier);
}

TEST(LocalCalendar, ComponentsDropTheFractionAndFollowTheTimeZone) {
    const char* saved = std::getenv("TZ");
    // The text is copied because setenv may invalidate the pointer. Afterwards `saved` serves just
    // to tell a variable that was unset from one that was empty.
    const std::string previous = saved ? saved : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const double moment = 1'900'000'000.0;  // 2030-03-17 17:46:40 UTC
    // Fractions are cut off and not rounded: both .5 and .999 past the moment still read 40
    // seconds, not 41.
    EXPECT_EQ(platform::local_date_components(moment + 0.5, 252), (platform::DateComponents{2030, 3, 17, 17, 46, 40}));
    EXPECT_EQ(platform::local_date_components(moment + 0.999, 252),
              (platform::DateComponents{2030, 3, 17, 17, 46, 40}));
    const platform::DateComponents reading{2030, 3, 17, 17, 46, 40};
    EXPECT_EQ(platform::local_moment(reading), 1'900'000'000);

    // The same wall-clock reading is a different moment in another zone: a change of zone moves it.
    ::setenv("TZ", "Asia/Tokyo", 1);
    ::tzset();
    // Tokyo is nine hours ahead of UTC, so its clocks showed 17:46:40 earlier, at 1,900,000,000 -
    // 32,400 = 1,899,967,600.
    EXPECT_EQ(platform::local_moment(reading), 1'900'000'000 - 9 * 3600);
    // The other way round the moment stays and the reading moves: 17:46:40 plus nine hours is
    // 02:46:40 on the next day.
    EXPECT_EQ(platform::local_date_components(moment, 252), (platform::DateComponents{2030, 3, 18, 2, 46, 40}));

    if (saved)
        ::setenv("TZ", previous.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// Nobody calls tzset here: the breakdown itself must notice that the zone changed.
TEST(LocalCalendar, AZoneChangeIsSeenByTheNextBreakdown) {
    const char* saved = std::getenv("TZ");
    const std::string previous = saved ? saved : "";
    const double moment = 1'900'000'000.0;  // 2030-03-17 17:46:40 UTC
    ::setenv("TZ", "UTC", 1);
    // This first breakdown makes the process load UTC, so a zone kept from here would show up in
    // the next check.
    EXPECT_EQ(platform::local_date_components(moment, 252), (platform::DateComponents{2030, 3, 17, 17, 46, 40}));
    ::setenv("TZ", "Asia/Kolkata", 1);
    // Kolkata is 5:30 ahead, which turns 17:46:40 into 23:16:40 on the same day.
    EXPECT_EQ(platform::local_date_components(moment, 252), (platform::DateComponents{2030, 3, 17, 23, 16, 40}));
    if (saved)
        ::setenv("TZ", previous.c_str(), 1);
    else
        ::unsetenv("TZ");
}

// Far moments (a page's "never") stay far: the year is huge, the moment is in the future and fits
// in milliseconds.
TEST(LocalCalendar, FarMomentsStayFarAndCountable) {
    // These values are far beyond a 64-bit integer, which ends near 9.2e18, so converting them
    // directly would be undefined behaviour; they have to be limited first.
    for (double seconds : {1e297, 1.7976931348623157e308 / 1000, 1e300}) {
        SCOPED_TRACE(seconds);
        const platform::DateComponents far = platform::local_date_components(seconds, 252);
        EXPECT_GT(far.year, 100'000'000);
        std::optional<std::int64_t> back = platform::local_moment(far);
        ASSERT_TRUE(back);
        std::int64_t ms = 0;
        // The builtin returns true on overflow, so the moment may be at most about 9.2e15 seconds.
        // The next check sets the lower end at 2^52, about 4.5e15 seconds or 142 million years.
        EXPECT_FALSE(__builtin_mul_overflow(*back, std::int64_t{1000}, &ms));
        EXPECT_GT(*back, std::int64_t{1} << 52);
    }
}

}  // namespace
