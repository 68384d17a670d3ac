// The spelling languages taken from the locale's language names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spelling_languages.hpp"

namespace shell::detail {
namespace {

TEST(SpellingLanguages, AreTheLocalesLanguagesInTheUsersOrder) {
    using Names = std::vector<std::string>;
    struct Case {
        Names locale_names;
        Names languages;
    };
    // Names with a charset or modifier add no entry of their own: `de_CH.UTF-8@euro`, `de_CH@euro`
    // and `de_CH` together give one `de_CH`, ahead of the broader `de`. Lists that leave no
    // language, such as `C`, `POSIX` or an empty one, give `en_US`, while the last row's malformed
    // names are skipped and `pt_BR` and `pt` still come through.
    const Case cases[] = {
        {{"en_US.UTF-8", "en_US", "en.UTF-8", "en", "C"}, {"en_US", "en"}},
        {{"de_CH.UTF-8@euro", "de_CH@euro", "de_CH", "de", "fr_FR", "fr", "C"}, {"de_CH", "de", "fr_FR", "fr"}},
        {{"sr_RS@latin", "sr_RS", "sr", "C"}, {"sr_RS", "sr"}},
        {{"ast_ES", "ast", "C"}, {"ast_ES", "ast"}},
        {{"C.UTF-8", "C"}, {"en_US"}},
        {{"POSIX"}, {"en_US"}},
        {{}, {"en_US"}},
        {{"", "english", "EN_us", "e", "en_US_POSIX", "pt_BR", "pt"}, {"pt_BR", "pt"}},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(spelling_languages(entry.locale_names), entry.languages)
            << ::testing::PrintToString(entry.locale_names);
    }
}

}  // namespace
}  // namespace shell::detail
