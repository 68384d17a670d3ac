// The built-in record as the readers see it.
#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "config/app_config.hpp"
#include "korvo/dispatcher.hpp"
#include "korvo/executable_version.hpp"

namespace {

// Builds a fresh record for each test from the dispatcher's own list of commands. The check is an
// EXPECT because GoogleTest's ASSERT macros return without a value and so cannot stand in a
// function that has a result.
korvo::config::BuiltIn materialised() {
    auto built = korvo::config::materialise(korvo::access_commands());
    EXPECT_TRUE(built.has_value()) << built.error().text;
    return std::move(*built);
}

// The version is held as text in the configuration, as parsed parts in the package and as a
// constant for the executable. A version change has to reach all three and the numbers here:
// "0.2.1" must parse to 0, 2 and 1, with no pre-release or build part.
TEST(Configuration, VersionStandsAlikeInAllThreePlaces) {
    auto built = materialised();
    EXPECT_EQ(built.config.version, "0.2.1");
    EXPECT_EQ(common::to_string(built.package.version), "0.2.1");
    EXPECT_EQ(built.package.version.major, 0u);
    EXPECT_EQ(built.package.version.minor, 2u);
    EXPECT_EQ(built.package.version.patch, 1u);
    EXPECT_TRUE(built.package.version.pre.empty());
    EXPECT_TRUE(built.package.version.build.empty());
    EXPECT_EQ(korvo::executable_version, "0.2.1");
}

TEST(Configuration, IdentityAndPackage) {
    auto built = materialised();
    EXPECT_EQ(built.config.product_name, "Korvo");
    EXPECT_EQ(built.config.identifier, "com.vantrelosium.korvo.mac");
    // The host macro is a string literal that the compiler joins to the scheme. The origin has no
    // trailing slash, whereas the main window's address below does.
    EXPECT_EQ(built.config.webapp_origin, "https://" KORVO_TEST_WEBAPP_HOST);
    EXPECT_EQ(built.package.name, "Korvo");
    EXPECT_EQ(built.package.authors, "Korvo");
    EXPECT_EQ(built.package.description, "Korvo desktop app — a native Mac shell for " KORVO_TEST_WEBAPP_HOST);
}

TEST(Configuration, MainWindowEntry) {
    auto built = materialised();
    // An ASSERT, since the next line takes the first element and would be out of range on an empty
    // list.
    ASSERT_EQ(built.config.windows.size(), 1u);
    const shell::WindowConfig& w = built.config.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_FALSE(w.create_at_startup);
    EXPECT_EQ(w.content.kind, shell::ContentAddress::Kind::external);
    EXPECT_EQ(w.content.address, "https://" KORVO_TEST_WEBAPP_HOST "/");
    EXPECT_EQ(w.title, "Korvo");
    EXPECT_EQ(w.size.width, 1280);
    EXPECT_EQ(w.size.height, 832);
    // Checked with ASSERT because the optional is dereferenced next.
    ASSERT_TRUE(w.min_size);
    EXPECT_EQ(w.min_size->width, 960);
    EXPECT_EQ(w.min_size->height, 600);
    EXPECT_FALSE(w.max_size);
    EXPECT_FALSE(w.position);
    EXPECT_TRUE(w.center);
    EXPECT_FALSE(w.drag_drop_enabled);
    EXPECT_EQ(w.background_throttling, shell::BackgroundThrottling::disabled);
    // The shell's defaults that the entry keeps.
    EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable && w.visible && w.focus && w.decorations &&
                w.shadow && w.allow_link_preview);
    // One expectation covers the whole group: a failure tells that some setting is on, not which
    // one.
    EXPECT_FALSE(w.fullscreen || w.maximized || w.transparent || w.always_on_top || w.incognito ||
                 w.zoom_hotkeys_enabled || w.javascript_disabled || w.accept_first_mouse);
    EXPECT_FALSE(w.user_agent || w.theme || w.devtools || w.proxy_url);
}

TEST(Configuration, UpdaterSectionAndSecurity) {
    auto built = materialised();
    const auto& updater = built.config.updater;
    ASSERT_EQ(updater.endpoints.size(), 1u);
    EXPECT_EQ(updater.endpoints[0], "https://" KORVO_TEST_UPDATE_HOST "/downloads/korvo-mac/latest.json");
    // Only the length of the key is compared, not its text.
    EXPECT_EQ(updater.pubkey.size(), 152u);
    EXPECT_FALSE(updater.insecure_transport || updater.accept_invalid_certs || updater.accept_invalid_hostnames);
    EXPECT_FALSE(built.config.security.csp);
    EXPECT_FALSE(built.config.security.freeze_prototype);
    EXPECT_FALSE(built.config.security.asset_protocol_enabled);
    EXPECT_TRUE(built.config.security.enabled_grants.empty());
}

// Settings nothing acts on are refused by name instead of being taken silently; the built-in record
// itself sets none of them.
TEST(Configuration, SettingsNothingActsOnAreRefusedByName) {
    auto built = materialised();
    // A true result means that nothing was refused, so the record is accepted.
    EXPECT_TRUE(korvo::config::refuse_unsupported_settings(built.config.security));
    for (const auto& window : built.config.windows) EXPECT_TRUE(shell::refuse_unsupported_settings(window));

    // Each case changes one setting of a default window. `shadow` is on by default and is
    // therefore refused when switched off, while the other three are refused when set. The lambdas
    // capture nothing, which lets them convert to plain function pointers.
    const struct {
        void (*set)(shell::WindowConfig&);
        const char* failure;
    } window_cases[] = {
        {[](shell::WindowConfig& w) { w.transparent = true; },
         "window `main`: the setting `transparent` is not supported by this shell"},
        {[](shell::WindowConfig& w) { w.shadow = false; },
         "window `main`: the setting `shadow` is not supported by this shell"},
        {[](shell::WindowConfig& w) { w.proxy_url = "http://127.0.0.1:3128"; },
         "window `main`: the setting `proxy_url` is not supported by this shell"},
        {[](shell::WindowConfig& w) { w.tabbing_identifier = "t"; },
         "window `main`: the setting `tabbing_identifier` is not supported by this shell"},
    };
    for (const auto& c : window_cases) {
        // A new window for each case, so that the setting of the case before cannot cause the
        // refusal. Its label is not set here, so the `main` in the expected texts is the default
        // label.
        shell::WindowConfig window;
        c.set(window);
        const auto refused = shell::refuse_unsupported_settings(window);
        ASSERT_FALSE(refused) << c.failure;
        EXPECT_EQ(refused.error().text, c.failure);
    }

    korvo::config::SecurityConfig security;
    security.csp = "default-src 'self'";
    ASSERT_FALSE(korvo::config::refuse_unsupported_settings(security));
    EXPECT_EQ(korvo::config::refuse_unsupported_settings(security).error().text,
              "the security setting `csp` is not supported");
    // Cleared first, as the `csp` set above would still be refused. Grants are a supported
    // setting, although the built-in record leaves them empty.
    security = {};
    security.enabled_grants = {"web-app"};
    EXPECT_TRUE(korvo::config::refuse_unsupported_settings(security));
}

// Binary mode keeps the bytes unchanged, which the comparison with the icon needs. A file that
// cannot be opened gives an empty string and no error of its own.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Configuration, PlaceholderPageIsStoredCompressedAndDecompressesToTheSource) {
    auto built = materialised();
    ASSERT_EQ(built.assets.size(), 2u);  // the placeholder and the failure page
    ASSERT_TRUE(built.assets.contains("/failure.html"));
    const shell::Asset& page = built.assets.at("/index.html");
    EXPECT_EQ(page.mime_type, "text/html");
    EXPECT_EQ(page.encoding, shell::AssetEncoding::brotli);
    const std::string source = read_file(KORVO_SOURCE_DIR "/dist/index.html");
    // Room for twice the source, so that a page somewhat longer than expected shows up as a
    // difference in text and not as a full buffer.
    std::string plain(source.size() * 2, '\0');
    // Goes into the decoder as the capacity and comes back as the number of bytes written; the
    // resize below cuts the unused rest off.
    size_t plain_size = plain.size();
    ASSERT_EQ(BrotliDecoderDecompress(page.stored.size(), page.stored.data(), &plain_size,
                                      reinterpret_cast<uint8_t*>(plain.data())),
              BROTLI_DECODER_RESULT_SUCCESS);
    plain.resize(plain_size);
    EXPECT_EQ(plain, source);
    EXPECT_LT(page.stored.size(), source.size());
    // The comparison above only shows that both texts agree; this one shows that they are the
    // loading page.
    EXPECT_NE(plain.find("<p>Loading Korvo&hellip;</p>"), std::string::npos);
}

TEST(Configuration, DefaultWindowIconIs32By32Rgba) {
    auto built = materialised();
    const auto icon = built.default_window_icon;
    // A PNG starts with an 8-byte signature and a 25-byte IHDR chunk (4 length, 4 type, 13 data, 4
    // checksum), 33 bytes in all, so every index read below is in range. The IHDR data begin at 8
    // + 4 + 4 = 16.
    ASSERT_GT(icon.size(), 33u);
    // The letters follow the first byte of the signature, hence the offset of 1.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(icon.data()) + 1, 3), "PNG");
    // PNG stores its numbers with the highest byte first: the bytes 0, 0, 0, 32 give 32. The first
    // byte is widened to unsigned before the shift by 24, as a value of 128 or more would not fit
    // a signed int there.
    auto be32 = [&](size_t at) {
        return uint32_t(icon[at]) << 24 | icon[at + 1] << 16 | icon[at + 2] << 8 | icon[at + 3];
    };
    EXPECT_EQ(be32(16), 32u);  // IHDR width
    EXPECT_EQ(be32(20), 32u);  // height
    EXPECT_EQ(icon[24], 8);    // bit depth
    EXPECT_EQ(icon[25], 6);    // colour type RGBA
    EXPECT_EQ(built.config.icon_files.front(), "icons/32x32.png");
    // The embedded icon must be the source file byte for byte, so replacing one without the other
    // fails here.
    EXPECT_EQ(read_file(KORVO_SOURCE_DIR "/icons/32x32.png"),
              std::string(reinterpret_cast<const char*>(icon.data()), icon.size()));
}

}  // namespace
