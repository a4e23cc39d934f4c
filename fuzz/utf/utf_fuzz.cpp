// The input is read both as UTF-8 and as UTF-16 (native byte order). Every
// accepted text must come back unchanged through the other encoding, and
// the fixed-capacity form must agree with the allocating one, the capacity
// being taken from the first byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sampling_utils.h"

namespace {

// Deleter for the conversions' results, which are released with std::free; unique_ptr's default
// delete would not match.
struct Freer {
    void operator()(void* p) const { std::free(p); }
};

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void check_utf8(const std::string& text, unsigned capacity) {
    VEXLOR_WCHAR* wide = nullptr;
    int status = utf8_to_wcs_malloced(text.c_str(), &wide);
    std::unique_ptr<VEXLOR_WCHAR, Freer> wide_owner(wide);
    require(status == 0 || status == VEXLOR_STATUS_BAD_ENCODING);

    // The extra last element is a guard: it lies just past the capacity passed on, so a write
    // beyond the end changes 0xBEEF. It also keeps data() usable when capacity is 0.
    std::vector<VEXLOR_WCHAR> fixed(capacity + 1, 0xBEEF);
    unsigned given = capacity;
    int fixed_status = utf8_to_wcs(text.c_str(), fixed.data(), &given);
    require(given == capacity);
    require(fixed[capacity] == 0xBEEF);
    // Bad encoding takes precedence over a short buffer: both forms must report the same status
    // whatever the capacity.
    if (status != 0) {
        require(fixed_status == status);
        return;
    }
    std::u16string answer(wide);
    // The terminating NUL counts towards the capacity: a text of 3 units needs 4, and with 3 it
    // must be refused as too small.
    if (answer.size() + 1 <= capacity) {
        require(fixed_status == 0 && std::u16string(fixed.data()) == answer);
    } else {
        require(fixed_status == VEXLOR_STATUS_TOO_SMALL);
    }

    char* back = nullptr;
    require(wcs_to_utf8_malloced(wide, &back) == 0);
    std::unique_ptr<char, Freer> back_owner(back);
    require(text == back);
}

void check_utf16(const std::u16string& text) {
    char* narrow = nullptr;
    int status = wcs_to_utf8_malloced(text.c_str(), &narrow);
    std::unique_ptr<char, Freer> narrow_owner(narrow);
    require(status == 0 || status == VEXLOR_STATUS_BAD_ENCODING);
    if (status != 0) {
        return;
    }
    VEXLOR_WCHAR* back = nullptr;
    require(utf8_to_wcs_malloced(narrow, &back) == 0);
    std::unique_ptr<VEXLOR_WCHAR, Freer> back_owner(back);
    require(text == back);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    unsigned capacity = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    // Going through c_str() cuts the text at its first NUL, since the round trip compares only
    // NUL-terminated strings.
    check_utf8(std::string(text.c_str()), capacity);

    // An odd last byte is dropped: 5 bytes give 2 units. Copying avoids reading char16_t from
    // unaligned bytes.
    std::u16string wide(text.size() / 2, u'\0');
    std::memcpy(&wide[0], text.data(), wide.size() * sizeof(char16_t));
    check_utf16(std::u16string(wide.c_str()));
    return 0;
}
