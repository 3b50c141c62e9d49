#include "ForBar.h"

#include "TransferProgress.h"
#include "toolkit/Artwork.h"
#include "toolkit/MessageBox.h"
#include "toolkit/Twips.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>

#include <limits>
#include <memory>

using namespace Qt::StringLiterals;

ForBar::ForBar()
{
    setWindowIcon(artwork::programIcon());
    setWindowTitle(toolkit::kSystemTitle);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);
    place(ProgressBar1, 480, 240, 4215, 375);
    // The line sits where the bottom margin began; the window grows by its height.
    Label1 = new QLabel(this);
    const int line = Label1->fontMetrics().height();
    Label1->setGeometry(toolkit::twipsToPixels(480), toolkit::twipsToPixels(735), toolkit::twipsToPixels(4215), line);
    makeFixedSize(5220, 915, FixedKind::Tool);
    setFixedSize(width(), height() + line);
    centreOnScreen();
}

void ForBar::beginTransfer(qint64 total, std::function<void()> cancel)
{
    m_cancel = std::move(cancel);
    m_rate = {};
    m_retryingFrom = -1;
    m_clock.start();
    setTotal(total);
    showProgress(0, total);
}

void ForBar::setTotal(qint64 total)
{
    m_total = total;
    m_unit = 1;
    while (total / m_unit > std::numeric_limits<int>::max())
        m_unit *= 1024;
    // An empty file still has a bar that ends, not a busy indicator.
    ProgressBar1->setRange(0, int(qMax<qint64>(1, total / m_unit)));
}

void ForBar::showProgress(qint64 done, qint64 total)
{
    if (total > 0 && total != m_total)
        setTotal(total);
    const qint64 shown = qMin(done, m_total);
    m_rate.add(m_clock.isValid() ? m_clock.elapsed() : 0, shown);
    // A retry's line stays until bytes move past where the cut left them.
    if (m_retryingFrom < 0 || shown > m_retryingFrom) {
        m_retryingFrom = -1;
        Label1->setText(m_prefix + m_rate.text(m_total));
    }
    ProgressBar1->setValue(m_total == 0 ? (done > 0 ? 1 : 0) : int(shown / m_unit));
}

void ForBar::followSessions(const std::vector<const transfer::TransferProgress*>& sessions)
{
    // Per session: the bytes of the files it finished, and of the one it moves.
    struct Counted {
        qint64 finished = 0;
        qint64 current = 0;
    };
    auto counted = std::make_shared<std::vector<Counted>>(sessions.size());
    for (size_t i = 0; i < sessions.size(); ++i) {
        connect(sessions[i], &transfer::TransferProgress::progressed, this, [this, counted, i](qint64 done, qint64) {
            Counted& session = (*counted)[i];
            // Fewer bytes than before: the session began its next file.
            if (done < session.current)
                session.finished += session.current;
            session.current = done;
            qint64 all = 0;
            for (const Counted& each : *counted)
                all += each.finished + each.current;
            showProgress(all, m_total);
        });
        connect(sessions[i], &transfer::TransferProgress::retrying, this, &ForBar::showRetry);
    }
}

void ForBar::showRetry(int attempt, int of)
{
    m_retryingFrom = ProgressBar1->value() * m_unit;
    Label1->setText(u"连接中断，正在重试（%1/%2）…"_s.arg(attempt).arg(of));
}

void ForBar::endTransfer()
{
    m_cancel = nullptr;
}

void ForBar::closeEvent(QCloseEvent* event)
{
    if (!m_cancel) {
        toolkit::Form::closeEvent(event);
        return;
    }
    // The command ends the window itself once its transfer has stopped.
    event->ignore();
    if (toolkit::MessageBox::show(
            this, u"确定要取消本次传送吗？"_s, toolkit::Buttons::YesNo, toolkit::Icon::Question, toolkit::kSystemTitle)
            == toolkit::Answer::Yes
        && m_cancel)
        m_cancel();
}
