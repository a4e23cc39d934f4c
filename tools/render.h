// The two ways the orzu tool shows a command's result: text for people and
// one JSON document for programs. Each renderer takes the result alone.
#ifndef ORZU_TOOL_RENDER_H
#define ORZU_TOOL_RENDER_H

#include <nlohmann/json.hpp>
#include <string>

#include "results.h"
#include "terminal.h"

namespace orzu::tool {

using json = nlohmann::ordered_json;

// A result with an answer (no `fatal` error): the standard output's text.
std::string text_of(const VersionResult& r);
std::string text_of(const CpuTypesResult& r);
std::string text_of(const ProcessorResult& r);
std::string text_of(const CheckResult& r);
std::string text_of(const PmusResult& r);
// Lists and event details wrap to the style's width and colour their names
// and headings where it colours.
std::string text_of(const EventsResult& r, const TextStyle& style = {});
std::string text_of(const InfoResult& r, const TextStyle& style = {});
std::string text_of(const EncodeResult& r);
std::string text_of(const ScheduleResult& r);
std::string text_of(const MetricsResult& r, const TextStyle& style = {});
std::string text_of(const MetricResult& r, const TextStyle& style = {});

// A result with an answer: the JSON document.
json json_of(const VersionResult& r);
json json_of(const CpuTypesResult& r);
json json_of(const ProcessorResult& r);
json json_of(const CheckResult& r);
json json_of(const PmusResult& r);
json json_of(const EventsResult& r);
json json_of(const InfoResult& r);
json json_of(const EncodeResult& r);
json json_of(const ScheduleResult& r);
json json_of(const MetricsResult& r);
json json_of(const MetricResult& r);

// The JSON document of a result without an answer: {"error"} alone.
json error_document(const ErrorInfo& error);

// An error as a JSON object: {"operation", "status", "status_name",
// "message"}, the first three null for the tool's own findings.
json error_json(const ErrorInfo& error);

// The version of the documents' shape (the JSON section of docs/tool.md), raised
// when a member is renamed, retyped or removed.
constexpr int kJsonSchema = 1;

// The document as printed: "schema" first, then the body's members, with
// the command's name in every error object.
json command_document(const std::string& command, const json& body);

}  // namespace orzu::tool

#endif  // ORZU_TOOL_RENDER_H
