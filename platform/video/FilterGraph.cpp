#include "platform/video/FilterGraph.h"

#include <algorithm>
#include <chrono>

namespace video {
namespace {

IBaseFilter* FilterOf(IPin* pin)
{
    IBaseFilter* f = nullptr;
    if (pin && SUCCEEDED(pin->QueryFilter(&f)))
        return f; // counted
    return nullptr;
}

class CFilterGraph final : public IGraphBuilder, public IMediaControl {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IFilterGraph::kIID || iid == IGraphBuilder::kIID)
            return GetInterface(static_cast<IGraphBuilder*>(this), out);
        if (iid == IMediaControl::kIID)
            return GetInterface(static_cast<IMediaControl*>(this), out);
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

    ~CFilterGraph()
    {
        Stop();
        std::vector<IBaseFilter*> filters;
        {
            std::lock_guard lock(m_lock);
            filters.swap(m_filters);
        }
        for (IBaseFilter* f : filters) {
            DisconnectPinsOf(f);
            f->JoinFilterGraph(nullptr, nullptr);
            f->Release();
        }
    }

    // ---- IFilterGraph ----
    HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override
    {
        if (!filter)
            return E_POINTER;
        std::lock_guard lock(m_lock);
        if (std::find(m_filters.begin(), m_filters.end(), filter) != m_filters.end())
            return E_INVALIDARG;
        const HRESULT hr = filter->JoinFilterGraph(static_cast<IGraphBuilder*>(this), name);
        if (FAILED(hr))
            return hr;
        filter->AddRef();
        m_filters.push_back(filter);
        return S_OK;
    }

    HRESULT RemoveFilter(IBaseFilter* filter) override
    {
        if (!filter)
            return E_POINTER;
        {
            std::lock_guard lock(m_lock);
            auto it = std::find(m_filters.begin(), m_filters.end(), filter);
            if (it == m_filters.end())
                return VFW_E_NOT_FOUND;
            m_filters.erase(it);
        }
        filter->Stop();
        DisconnectPinsOf(filter);
        filter->JoinFilterGraph(nullptr, nullptr);
        filter->Release();
        return S_OK;
    }

    HRESULT EnumFilters(std::vector<IBaseFilter*>* out) override
    {
        if (!out)
            return E_POINTER;
        std::lock_guard lock(m_lock);
        *out = m_filters;
        for (IBaseFilter* f : *out)
            f->AddRef();
        return S_OK;
    }

    HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** out) override
    {
        if (!name || !out)
            return E_POINTER;
        *out = nullptr;
        std::lock_guard lock(m_lock);
        for (IBaseFilter* f : m_filters) {
            std::u16string n;
            if (SUCCEEDED(f->QueryFilterName(&n)) && n == name) {
                f->AddRef();
                *out = f;
                return S_OK;
            }
        }
        return VFW_E_NOT_FOUND;
    }

    HRESULT ConnectDirect(IPin* out, IPin* in, const CMediaType* mt) override
    {
        if (!out || !in)
            return E_POINTER;
        PIN_DIRECTION d;
        if (FAILED(out->QueryDirection(&d)) || d != PINDIR_OUTPUT)
            return VFW_E_INVALID_DIRECTION;
        return out->Connect(in, mt);
    }

    HRESULT Connect(IPin* out, IPin* in) override { return ConnectDirect(out, in, nullptr); }

    HRESULT Reconnect(IPin* pin) override
    {
        if (!pin)
            return E_POINTER;
        IPin* peer = nullptr;
        if (FAILED(pin->ConnectedTo(&peer)))
            return VFW_E_NOT_CONNECTED;
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        IPin* out = d == PINDIR_OUTPUT ? pin : peer;
        IPin* in = d == PINDIR_OUTPUT ? peer : pin;
        out->Disconnect();
        in->Disconnect();
        const HRESULT hr = out->Connect(in, nullptr);
        peer->Release();
        return hr;
    }

    HRESULT Disconnect(IPin* pin) override { return pin ? pin->Disconnect() : E_POINTER; }

    // ---- IMediaControl ----
    HRESULT Run() override
    {
        std::lock_guard lock(m_stateLock);
        if (m_state == State_Stopped) {
            const HRESULT hr = ChangeState(State_Paused, 0);
            if (FAILED(hr))
                return hr;
        }
        const REFERENCE_TIME start = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count() /
                                     100;
        return ChangeState(State_Running, start);
    }
    HRESULT Pause() override
    {
        std::lock_guard lock(m_stateLock);
        return ChangeState(State_Paused, 0);
    }
    HRESULT Stop() override
    {
        std::lock_guard lock(m_stateLock);
        return ChangeState(State_Stopped, 0);
    }

    HRESULT GetState(LONG milliseconds, FILTER_STATE* out) override
    {
        if (!out)
            return E_POINTER;
        std::vector<IBaseFilter*> filters;
        EnumFilters(&filters);
        *out = m_state;
        HRESULT result = S_OK;
        for (IBaseFilter* f : filters) {
            FILTER_STATE s;
            const HRESULT hr = f->GetState(static_cast<DWORD>(std::max<LONG>(milliseconds, 0)), &s);
            if (FAILED(hr) && SUCCEEDED(result))
                result = hr;
            else if (hr == VFW_S_STATE_INTERMEDIATE && result == S_OK) {
                // A filter still on its way reports where it stands.
                result = hr;
                *out = s;
            }
        }
        for (IBaseFilter* f : filters)
            f->Release();
        return result;
    }

private:
    // Filters ordered so that each comes before the filters upstream of it.
    std::vector<IBaseFilter*> DownstreamFirst()
    {
        std::vector<IBaseFilter*> all;
        EnumFilters(&all);
        std::vector<IBaseFilter*> ordered;
        std::vector<bool> placed(all.size(), false);
        auto isPlaced = [&](IBaseFilter* f) {
            for (size_t i = 0; i < all.size(); ++i)
                if (all[i] == f)
                    return bool(placed[i]);
            return true; // outside this graph: no constraint
        };
        for (size_t round = 0; round < all.size(); ++round) {
            bool progress = false;
            for (size_t i = 0; i < all.size(); ++i) {
                if (placed[i])
                    continue;
                bool ready = true;
                std::vector<IPin*> pins;
                all[i]->EnumPins(&pins);
                for (IPin* p : pins) {
                    PIN_DIRECTION d;
                    IPin* peer = nullptr;
                    if (SUCCEEDED(p->QueryDirection(&d)) && d == PINDIR_OUTPUT && SUCCEEDED(p->ConnectedTo(&peer))) {
                        IBaseFilter* down = FilterOf(peer);
                        if (down && down != all[i] && !isPlaced(down))
                            ready = false;
                        if (down)
                            down->Release();
                        peer->Release();
                    }
                }
                ReleasePins(pins);
                if (ready) {
                    placed[i] = true;
                    ordered.push_back(all[i]);
                    progress = true;
                }
            }
            if (!progress)
                break;
        }
        for (size_t i = 0; i < all.size(); ++i)
            if (!placed[i])
                ordered.push_back(all[i]); // a loop: keep the rest in their order
        return ordered;
    }

    HRESULT ChangeState(FILTER_STATE target, REFERENCE_TIME start)
    {
        std::vector<IBaseFilter*> filters = DownstreamFirst();
        HRESULT result = S_OK;
        for (IBaseFilter* f : filters) {
            HRESULT hr = target == State_Stopped ? f->Stop() : target == State_Paused ? f->Pause() : f->Run(start);
            if (FAILED(hr) && SUCCEEDED(result))
                result = hr;
        }
        for (IBaseFilter* f : filters)
            f->Release();
        if (SUCCEEDED(result) || target == State_Stopped)
            m_state = target;
        if (FAILED(result) && target != State_Stopped) {
            // A state the graph could not reach as a whole: every filter goes back to stopped.
            for (IBaseFilter* f : DownstreamFirst()) {
                f->Stop();
                f->Release();
            }
            m_state = State_Stopped;
        }
        return result;
    }

    static void DisconnectPinsOf(IBaseFilter* f)
    {
        std::vector<IPin*> pins;
        f->EnumPins(&pins);
        for (IPin* p : pins) {
            IPin* peer = nullptr;
            if (SUCCEEDED(p->ConnectedTo(&peer))) {
                peer->Disconnect();
                peer->Release();
            }
            p->Disconnect();
        }
        ReleasePins(pins);
    }

    std::atomic<ULONG> m_refs{1};
    std::mutex m_lock;           // the filter list
    std::recursive_mutex m_stateLock; // state changes, one at a time
    std::atomic<FILTER_STATE> m_state{State_Stopped};
    std::vector<IBaseFilter*> m_filters; // counted
};

} // namespace

IGraphBuilder* CreateFilterGraph() { return new CFilterGraph(); }

HRESULT FindFilterPin(IBaseFilter* filter, PIN_DIRECTION dir, int number, int unconnected, IPin** out)
{
    if (!filter || !out)
        return E_POINTER;
    *out = nullptr;
    std::vector<IPin*> pins;
    HRESULT hr = filter->EnumPins(&pins);
    if (FAILED(hr))
        return hr;
    int seen = 0;
    for (IPin* p : pins) {
        PIN_DIRECTION d;
        if (FAILED(p->QueryDirection(&d)) || d != dir)
            continue;
        if (unconnected >= 0) {
            IPin* peer = nullptr;
            const bool connected = SUCCEEDED(p->ConnectedTo(&peer));
            if (peer)
                peer->Release();
            if (connected == (unconnected == 1))
                continue;
        }
        if (seen++ == number) {
            p->AddRef();
            *out = p;
            break;
        }
    }
    ReleasePins(pins);
    return *out ? S_OK : VFW_E_NOT_FOUND;
}

HRESULT FindStreamConfigPin(IBaseFilter* filter, IAMStreamConfig** out)
{
    if (!filter || !out)
        return E_POINTER;
    *out = nullptr;
    std::vector<IPin*> pins;
    HRESULT hr = filter->EnumPins(&pins);
    if (FAILED(hr))
        return hr;
    for (IPin* p : pins) {
        PIN_DIRECTION d;
        void* cfg = nullptr;
        if (SUCCEEDED(p->QueryDirection(&d)) && d == PINDIR_OUTPUT &&
            SUCCEEDED(p->QueryInterface(IAMStreamConfig::kIID, &cfg)) && cfg) {
            *out = static_cast<IAMStreamConfig*>(cfg);
            break;
        }
    }
    ReleasePins(pins);
    return *out ? S_OK : E_NOINTERFACE;
}

} // namespace video
