/*
 * Keeps the conversation's sent requests and the pending attachments' texts in converted JSON and
 * lends them to renders. Requests wait in m_unconverted until keptRequest or convertKept converts
 * them into m_requests. borrowMessages and borrowFiles move the kept values into a render's
 * variables, and giveBack and giveBackFiles move them back. RenderVariables connects the two: its
 * callbacks borrow only what the templates may read, and its destructor returns what was lent.
 */
#include "core/conversation_json.h"

#include "core/common/allocator.h"
#include "core/config/inja_renderer.h"

#include <algorithm>

namespace {

const std::string kServiceRequest = "ServiceRequest";

nlohmann::json KeptForm(const HttpServiceRequest &request)
{
    // The LongLivedAllocations object stays in scope for the whole conversion, and the JSON made
    // here is kept across renders.
    LongLivedAllocations longLived;
    return HttpServiceRequestToJson(request);
}

} // namespace

nlohmann::json &ConversationJson::keptRequest(const RequestEntry &entry)
{
    // operator[] inserts a null value for a new id, so null means the request has not been
    // converted or is currently handed to a render.
    nlohmann::json &kept = m_requests[entry.id];
    if (!kept.is_null())
        return kept;
    // A request given to keep() takes precedence over the entry's own, whose body the record may
    // have released. Once that request is converted, its unconverted copy is dropped.
    if (const auto unconverted = m_unconverted.find(entry.id); unconverted != m_unconverted.end()) {
        kept = KeptForm(unconverted->second);
        m_unconverted.erase(unconverted);
    } else {
        kept = KeptForm(entry.request);
    }
    return kept;
}

void ConversationJson::keep(int id, HttpServiceRequest request)
{
    // Erasing the converted form makes the next keptRequest convert this request. insert_or_assign
    // replaces an earlier unconverted one with the same id.
    request.id = id;
    m_requests.erase(id);
    m_unconverted.insert_or_assign(id, std::move(request));
}

void ConversationJson::convertKept()
{
    for (const auto &[id, request] : m_unconverted)
        m_requests[id] = KeptForm(request);
    m_unconverted.clear();
}

nlohmann::json ConversationJson::borrowMessages(const QMap<int, RequestEntry> &entries)
{
    // What a cleared or shortened record no longer holds goes first.
    const auto gone = [&entries](const auto &kept) { return !entries.contains(kept.first); };
    std::erase_if(m_requests, gone);
    std::erase_if(m_unconverted, gone);
    nlohmann::json messages = nlohmann::json::array();
    // QMap iterates in ascending key order, so the messages come out ordered by exchange id.
    for (const RequestEntry &entry : entries) {
        if (entry.failed)
            continue;
        // The kept JSON is passed as an rvalue so the message can take it without a copy. giveBack
        // puts it back afterwards.
        messages.push_back(RequestEntryToJson(entry, std::move(keptRequest(entry))));
    }
    return messages;
}

void ConversationJson::giveBack(nlohmann::json &messages)
{
    if (!messages.is_array())
        return;
    for (nlohmann::json &message : messages) {
        const auto id = message.find("Id");
        const auto request = message.find(kServiceRequest);
        // Messages without an integer Id or a ServiceRequest are skipped, and an id that is no
        // longer kept is ignored.
        if (id == message.end() || request == message.end() || !id->is_number_integer())
            continue;
        const auto kept = m_requests.find(id->get<int>());
        if (kept != m_requests.end())
            kept->second = std::move(*request);
    }
}

nlohmann::json ConversationJson::request(const RequestEntry &entry)
{
    return keptRequest(entry);
}

void ConversationJson::clear()
{
    m_requests.clear();
    m_unconverted.clear();
}

nlohmann::json ConversationJson::borrowFiles(const QList<MimeData> &files)
{
    // isDetached is true when this vector holds the only reference to the bytes, that is, when no
    // attachment shares them any more.
    std::erase_if(m_texts, [](const KeptText &kept) { return kept.source.isDetached(); });
    m_lentTexts.clear();
    nlohmann::json result = nlohmann::json::array();
    for (const MimeData &mime : files) {
        // Bytes are matched by address and size, so equal contents in a different buffer get their
        // own converted text.
        auto kept = std::find_if(m_texts.begin(), m_texts.end(), [&mime](const KeptText &candidate) {
            return candidate.source.constData() == mime.data.constData() && candidate.source.size() == mime.data.size();
        });
        if (kept == m_texts.end())
            kept = m_texts.insert(m_texts.end(), KeptText{mime.data, ServiceConfig::Latin1ToJson(mime.data)});
        if (kept->text.is_null()) { // the same attachment twice: the second is a copy
            result.push_back(MimeDataToJson(mime));
            continue;
        }
        // Indices are stored rather than iterators because later insertions can reallocate
        // m_texts. For example, the same attachment passed twice yields one pair (0, 0); the
        // second occurrence finds the text null and is pushed as a plain copy at index 1.
        m_lentTexts.emplace_back(size_t(kept - m_texts.begin()), result.size());
        result.push_back(MimeDataToJson(mime, std::move(kept->text)));
    }
    return result;
}

void ConversationJson::giveBackFiles(nlohmann::json &files)
{
    for (const auto &[text, file] : m_lentTexts) {
        if (files.is_array() && file < files.size() && files[file].contains("Data"))
            m_texts[text].text = std::move(files[file]["Data"]);
    }
    m_lentTexts.clear();
}

RenderVariables::RenderVariables(ConversationJson &conversation, const QMap<int, RequestEntry> &entries)
    : m_conversation(conversation)
    , m_entries(entries)
{
}

RenderVariables::~RenderVariables()
{
    // Files are given back only when forRequest lent them, because forReply converts Files afresh
    // without borrowing.
    if (const auto files = data.find("Files"); m_filesLent && files != data.end())
        m_conversation.giveBackFiles(*files);
    if (const auto messages = data.find("Messages"); messages != data.end())
        m_conversation.giveBack(*messages);
}

RequestCycle::AddVariables RenderVariables::forRequest(const QList<MimeData> &files,
                                                       const std::optional<QString> &prompt)
{
    // The callback holds references to files and prompt, so both must outlive its call.
    return [this, &files, &prompt](nlohmann::json &variables, const RequestCycle::TemplateReach &reach) {
        if (reach.mayRead(u"Files")) {
            variables["Files"] = m_conversation.borrowFiles(files);
            m_filesLent = true;
        }
        if (reach.mayRead(u"Messages"))
            variables["Messages"] = m_conversation.borrowMessages(m_entries);
        if (prompt)
            variables["CustomPrompt"] = ServiceConfig::VariantToJson(*prompt);
    };
}

RequestCycle::AddVariables RenderVariables::forReply(const RequestEntry &entry, const HttpServiceReply &reply)
{
    return [this, &entry, &reply](nlohmann::json &variables, const RequestCycle::TemplateReach &reach) {
        // ServiceRequest is a copy, so the kept request stays in the conversation. Files come from
        // the exchange's own attachments and leave m_filesLent false.
        if (reach.mayRead(u"ServiceRequest"))
            variables["ServiceRequest"] = m_conversation.request(entry);
        if (reach.mayRead(u"ServiceReply"))
            variables["ServiceReply"] = HttpServiceReplyToJson(reply);
        if (reach.mayRead(u"Files"))
            variables["Files"] = MimeDataListToJson(entry.files);
        if (reach.mayRead(u"Messages"))
            variables["Messages"] = m_conversation.borrowMessages(m_entries);
        if (entry.customPrompt)
            variables["CustomPrompt"] = ServiceConfig::VariantToJson(*entry.customPrompt);
    };
}
