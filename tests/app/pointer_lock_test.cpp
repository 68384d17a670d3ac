// Pointer lock in the real window, asked for by real clicks (a gesture the engine requires): the web
// app's documents get it, a frame of another origin inside the web app does not.
#include <gtest/gtest.h>

#include "app_harness.hpp"
#include "page_pointer.hpp"

namespace apptest {
namespace {

TEST(PointerLock, OnlyDocumentsOfTheWebAppOriginLockThePointer) {
    WindowManager window_manager;
    PageServer server;
    run_application([](Driver& d) {
        ASSERT_TRUE(d.wait_for_page());
        ASSERT_TRUE(d.eval("location.href = '/pointer.html'"));
        ASSERT_TRUE(d.wait_for_script("document.readyState === 'complete' && !!window.seen", "true"));
        struct Case {
            const char* element;  // clicked
            const char* who;      // the document that reports
            const char* outcome;
        };
        for (const Case& c :
             {Case{"top", "top", "locked"}, Case{"same", "same", "locked"}, Case{"foreign", "foreign", "refused"}}) {
            SCOPED_TRACE(c.element);
            click_element(d, c.element, "20");
            EXPECT_TRUE(d.wait_for_script(std::string("window.seen['") + c.who + "'] || ''",
                                          std::string("\"") + c.outcome + "\""))
                << d.eval("JSON.stringify(window.seen)").value_or("");
        }
    });
}

}  // namespace
}  // namespace apptest
