// The call's view as an engine hands it to the next one: render mode, featured participant, the
// participants of its tiles and its overlays. A new engine starts from it (IRenderEngine::Init), and
// the engines write it into the live recording.
#pragma once

#include "runtime/ObjPtr.h"
#include "vcall/VCUser.h"

#include <vector>

class CRecWriteLock;

namespace RenderEngine {

// One overlay of a view: the participants it concerns, its UI object type code and its time.
struct UIRecord {
    CObjPtr<CVCUser> first;
    CObjPtr<CVCUser> second;
    int32_t type = 0;
    float time = 0.0f;
};

// Plain data with reference counting; the creator holds the first reference. When the last one goes,
// the overlays' participants are released first (both sides of each, a missing side skipped), then
// the tiles' participants, then the featured participant.
class CVideoCallState : public CAObject {
public:
    ~CVideoCallState() override;

    int32_t m_renderMode = 0;
    CObjPtr<CVCUser> m_featured;
    std::vector<CObjPtr<CVCUser>> m_participants;
    std::vector<UIRecord> m_overlays;
};

// The body fields of an overlay in a render record: first and second participant key, type and time
// (the float's bits), 4 bytes each. Nothing when `lock` does not write.
void WriteUIRecord(CRecWriteLock& lock, const UIRecord& record);
// The body fields of a call state: render mode, featured key, participant count and keys, overlay
// count and overlays. Nothing for none, or when `lock` does not write.
void WriteCallStateRecord(CRecWriteLock& lock, const CVideoCallState* state);

} // namespace RenderEngine
