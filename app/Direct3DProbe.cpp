#include "app/Direct3DProbe.h"

#include "app/ModuleWindows.h"
#include "render/D3DProbes.h"

#include <utility>

CDirect3DProbe::CDirect3DProbe(std::function<int()> probe)
{
    std::packaged_task<int()> task([probe = std::move(probe)] {
        try {
            return probe();
        } catch (...) {
            return RenderEngine::kDirect3DFails;
        }
    });
    m_answer = task.get_future().share();
    m_thread = std::thread(std::move(task));
}

CDirect3DProbe::~CDirect3DProbe() { End(); }

void CDirect3DProbe::End()
{
    if (m_thread.joinable())
        m_thread.join();
}

int CDirect3DProbe::Answer() const { return m_answer.get(); }

int ProgramDirect3DSupport()
{
    const ModuleFactories& factories = CurrentModuleFactories();
    return factories.check3DSupport ? factories.check3DSupport() : RenderEngine::Check3DSupport();
}
