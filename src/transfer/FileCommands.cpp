#include "FileCommands.h"

#include "FtpChannel.h"

namespace transfer {

FileCommands::FileCommands(qjhs::Session& session, FileView& view)
    : m_session(session)
    , m_view(view)
{
}

FileCommands::~FileCommands() = default;

wl::FtpChannel& FileCommands::channel()
{
    if (!m_channel)
        m_channel = std::make_unique<wl::FtpChannel>();
    return *m_channel;
}

} // namespace transfer
