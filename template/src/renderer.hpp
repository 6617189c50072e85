// Renders a parsed template over JSON data.
#pragma once

#include "ast.hpp"

#include <atomic>

#include <map>
#include <ostream>
#include <string>
#include <string_view>

namespace tmpl::detail {

struct RenderConfig
{
    bool htmlAutoescape = false;
    bool throwAtMissingIncludes = true;
    RenderLimits limits;
};

using TemplateTable = std::map<std::string, Template, std::less<>>;

// Where rendered text goes: straight into a string, or through a buffer into
// a stream. Large pieces bypass the buffer so they are copied only once.
class Output
{
public:
    explicit Output(std::string &target) : m_string(&target) {}
    explicit Output(std::ostream &target) : m_stream(&target) {}
    ~Output() { flush(); }
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    std::size_t written() const { return m_written; }

    void write(std::string_view text)
    {
        m_written += text.size();
        if (m_string) {
            m_string->append(text);
            return;
        }
        if (m_buffer.size() + text.size() > BufferSize)
            flush();
        if (text.size() >= BufferSize)
            m_stream->write(text.data(), static_cast<std::streamsize>(text.size()));
        else
            m_buffer.append(text);
    }

    void flush()
    {
        if (m_stream && !m_buffer.empty()) {
            m_stream->write(m_buffer.data(), static_cast<std::streamsize>(m_buffer.size()));
            m_buffer.clear();
        }
    }

private:
    static constexpr std::size_t BufferSize = 16 * 1024;
    std::string *m_string = nullptr;
    std::ostream *m_stream = nullptr;
    std::string m_buffer;
    std::size_t m_written = 0;
};

// Fails at its next step once *cancel reads true, when given. With a usage it
// counts on from there against the limits, and leaves its own total there.
void renderTemplate(const TemplateData &tmpl, const json &data, const TemplateTable &templates,
                    const RenderConfig &config, Output &out, const std::atomic<bool> *cancel = nullptr,
                    RenderUsage *usage = nullptr);

} // namespace tmpl::detail
