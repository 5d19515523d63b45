#include "services/Activity.h"

CActivity::CActivity(SYSUtils::IThreadCtx* ctx, const char* name) : m_ctx(ctx), m_item{1, name, -1}, m_record{}
{
    if (!m_ctx)
        return;
    m_saved = m_ctx->GetThreadValue();
    m_record = SYSUtils::ActivityRecord{m_saved, m_ctx, &m_item, 1};
    m_ctx->SetThreadValue(&m_record);
}

CActivity::~CActivity()
{
    if (m_ctx)
        m_ctx->SetThreadValue(m_saved);
}

const char* CActivity::Current(SYSUtils::IThreadCtx* ctx)
{
    if (!ctx)
        return nullptr;
    auto* record = static_cast<const SYSUtils::ActivityRecord*>(ctx->GetThreadValue());
    if (!record || !record->items || record->count == 0 || record->items[0].type != 1)
        return nullptr;
    return static_cast<const char*>(record->items[0].value);
}
