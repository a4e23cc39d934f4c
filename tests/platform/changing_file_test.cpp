// An event file rewritten in place while a load reads it: the catalogue
// holds one version of it whole, never a mix of both, and says nothing of
// the change. The rewrite is made at each of a spread of points inside the
// load (at an allocation, through the failing allocator's pause hook).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "failing_allocator.h"
#include "model/catalogue.h"
#include "temp_folder.h"

namespace {

// An event file of `count` events named PREFIX_NNNNNN with long texts,
// `padding` bytes of description each.
std::string event_file(char prefix, size_t count, size_t padding) {
    std::string text = "[\n";
    char name[32];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "%c_%06zu", prefix, i);
        text += std::string(i == 0 ? "" : ",\n") + R"({"EventCode": "0x3c", "UMask": "0x00", "EventName": ")" + name +
                R"(", "BriefDescription": ")" + std::string(padding, prefix) + R"(", "Counter": "0,1,2,3"})";
    }
    return text + "\n]\n";
}

void write_all(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        ASSERT_GT(n, 0);
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

// What the pause hook rewrites, and with what; the hook takes no arguments.
std::string g_path;
std::string g_rewrite;
bool g_rewritten = false;

void rewrite_in_place() {
    write_all(g_path, g_rewrite);
    g_rewritten = true;
}

std::set<std::string> names_of(const std::string& path, std::string& errors) {
    std::set<std::string> names;
    // Only the load's own allocations are counted.
    failing_allocator::set_counting(true);
    std::unique_ptr<orzu::evdb::Catalogue> catalogue = orzu::evdb::load_json_file(path, errors);
    failing_allocator::set_counting(false);
    if (catalogue != nullptr) {
        for (size_t i = 0; i < catalogue->size(); ++i) {
            names.insert(catalogue->name(catalogue->event(static_cast<uint32_t>(i))));
        }
    }
    return names;
}

struct Change {
    const char* what;
    size_t before_count, after_count, padding;
};

TEST(ChangingFile, OneVersionIsServedWholeWhateverTheMomentOfTheRewrite) {
    const Change cases[] = {
        {"a small file, the same size", 200, 200, 40},
        {"a big file read entry by entry, the same size", 12000, 12000, 240},
        {"a big file that shrinks", 12000, 7000, 240},
    };
    for (const Change& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        g_path = dir.file("cache.json");
        const std::string before = event_file('A', c.before_count, c.padding);
        g_rewrite = event_file('B', c.after_count, c.padding);

        std::string errors;
        write_all(g_path, before);
        const std::set<std::string> served_before = names_of(g_path, errors);
        write_all(g_path, g_rewrite);
        const std::set<std::string> served_after = names_of(g_path, errors);
        ASSERT_EQ(served_before.size(), c.before_count);
        ASSERT_EQ(served_after.size(), c.after_count);
        ASSERT_EQ(errors, "");

        write_all(g_path, before);
        failing_allocator::disarm();
        names_of(g_path, errors);
        const size_t allocations = failing_allocator::allocations();
        failing_allocator::disarm();
        constexpr size_t kPoints = 24;
        for (size_t point = 1; point <= kPoints; ++point) {
            const size_t at = 1 + allocations * point / (kPoints + 1);
            SCOPED_TRACE("rewritten at allocation " + std::to_string(at) + " of " + std::to_string(allocations));
            write_all(g_path, before);
            g_rewritten = false;
            errors.clear();
            failing_allocator::pause_at_allocation(at, rewrite_in_place);
            const std::set<std::string> served = names_of(g_path, errors);
            failing_allocator::disarm();
            ASSERT_TRUE(g_rewritten);
            EXPECT_TRUE(served == served_before || served == served_after)
                << served.size() << " events, the first " << (served.empty() ? "none" : *served.begin());
            EXPECT_EQ(errors, "");
        }
    }
}

}  // namespace
