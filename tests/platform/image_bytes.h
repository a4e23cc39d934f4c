// The records of a catalogue image's bytes, read and changed in place with
// every checksum made good again: damage that only the records' own checks
// can find.
#ifndef ORZU_TESTS_PLATFORM_IMAGE_BYTES_H
#define ORZU_TESTS_PLATFORM_IMAGE_BYTES_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "image/image.h"

namespace image_bytes {

using orzu::evdb::ImageHeader;
using orzu::evdb::ImageSection;
using orzu::evdb::ImageSectionId;

inline ImageSection section(const std::string& image, ImageSectionId id) {
    ImageSection t;
    std::memcpy(&t, image.data() + sizeof(ImageHeader) + id * sizeof t, sizeof t);
    return t;
}

// Record `at` of a section.
template <typename T>
T record_at(const std::string& image, ImageSectionId id, size_t at) {
    const ImageSection t = section(image, id);
    EXPECT_GE(t.bytes, (at + 1) * sizeof(T));
    T record;
    std::memcpy(&record, image.data() + t.offset + at * sizeof(T), sizeof record);
    return record;
}

// `good` with record `at` of a section changed by `change`, and every
// checksum made good again.
template <typename T>
std::string resealed(const std::string& good, ImageSectionId id, void (*change)(T&), size_t at = 0) {
    constexpr size_t kTable = sizeof(ImageHeader);
    std::string bad = good;
    ImageSection t = section(bad, id);
    T record = record_at<T>(bad, id, at);
    change(record);
    std::memcpy(bad.data() + t.offset + at * sizeof(T), &record, sizeof record);
    t.checksum = orzu::evdb::image_checksum(bad.data() + t.offset, t.bytes);
    std::memcpy(bad.data() + kTable + id * sizeof t, &t, sizeof t);
    std::memset(bad.data() + offsetof(ImageHeader, checksum), 0, sizeof(uint64_t));
    const uint64_t checksum = orzu::evdb::image_checksum(bad.data(), orzu::evdb::kFirstSection);
    std::memcpy(bad.data() + offsetof(ImageHeader, checksum), &checksum, sizeof checksum);
    return bad;
}

// The number of events in the image, and the name of one.
inline size_t event_count(const std::string& image) {
    return section(image, orzu::evdb::kSectionEvents).bytes / sizeof(orzu::evdb::Event);
}
inline std::string event_name(const std::string& image, size_t index) {
    const auto e = record_at<orzu::evdb::Event>(image, orzu::evdb::kSectionEvents, index);
    return image.c_str() + section(image, orzu::evdb::kSectionPool).offset + e.name;
}

}  // namespace image_bytes

#endif  // ORZU_TESTS_PLATFORM_IMAGE_BYTES_H
