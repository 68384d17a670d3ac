// Libraries opened at run time: a function taken from a real system library works, and a missing
// library or function is a failure naming it, with the loader's reason as the cause.
#include <gtest/gtest.h>

#include "common/shared_library.hpp"

namespace {

TEST(SharedLibrary, BindsAFunctionOfARealLibrary) {
    auto library = common::open_shared_library("libm.so.6");
    ASSERT_TRUE(library) << common::describe(library.error());
    double (*cosine)(double) = nullptr;
    ASSERT_TRUE(common::bind_function(*library, "cos", cosine));
    EXPECT_EQ(cosine(0.0), 1.0);
}

TEST(SharedLibrary, NamesWhatIsMissing) {
    auto absent = common::open_shared_library("libkorvo-absent.so.0");
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error().text, "cannot load libkorvo-absent.so.0");
    ASSERT_TRUE(absent.error().cause);
    EXPECT_NE(absent.error().cause->text.find("libkorvo-absent.so.0"), std::string::npos);

    auto library = common::open_shared_library("libm.so.6");
    ASSERT_TRUE(library);
    void (*nothing)() = nullptr;
    auto bound = common::all_bound(
        {common::bind_function(*library, "cos", nothing), common::bind_function(*library, "korvo_absent", nothing)});
    ASSERT_FALSE(bound);
    EXPECT_EQ(bound.error().text, "libm.so.6 has no korvo_absent");
    ASSERT_TRUE(bound.error().cause);
    EXPECT_NE(bound.error().cause->text.find("korvo_absent"), std::string::npos);
}

}  // namespace
