/*
 * Runs the engine's managers through start and a two-phase shutdown. The constructor adds the core
 * module and registers its own thread, startEngine starts each manager after its dependencies, and
 * stopEngine only sets a flag and wakes the tick loop. Later tick calls send onPreShutdown to
 * every manager and return false until all report it done. They then call onShutdown on each and
 * return true. waitForTick and wakeTickLoop pair a flag with a condition variable, so a wake sent
 * before the wait is not lost. Both orders come from one dependency sort, reversed for shutdown.
 */
#include "zelvane/Engine/Engine.h"

#include <algorithm>
#include <unordered_map>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/topological_sort.hpp>
#include <fmt/format.h>

#include "zelvane/Engine/CoreModule.h"
#include "zelvane/Logging/FlushLogAndExit.h"
#include "zelvane/Logging/Logger.h"
#include "zelvane/MultiThreading/SmartThread/SmartThreadManager.h"

namespace zelvane {

namespace {

constexpr const char* logCategory = "Zelvane::CoreModule";
constexpr std::string_view loggerName = "Logger";
constexpr std::string_view smartThreadManagerName = "SmartThreadManager";

}

Engine::Engine(std::string_view name) : engineName(name)
{
    addModule<CoreModule>();
    EngineKey key;
    // The SmartThreadManager must already be in `managers` by now; at() throws std::out_of_range
    // otherwise.
    static_cast<SmartThreadManager*>(managers.at(smartThreadManagerName).get())->registerCurrentThread(key);
}

Engine::~Engine()
{
    // Modules are dropped before any manager is reset, so a module's destructor still finds every
    // manager in place.
    modules.clear();
    // Dependents go first, each while the managers it depends on are still in
    // place: a manager, or a thread it joins on its way out, may still log.
    for (std::string_view name : computeManagerOrder(ShutdownOrder)) {
        managers.at(name).reset();
    }
    managers.clear();
}

void Engine::registerModule(std::shared_ptr<Module> module)
{
    EngineKey key;
    // The name is read before `module` is moved on the last line. The module is stored only after
    // onCreate and registerManagers have both returned.
    const std::string_view name = module->getName();
    module->onCreate(key);
    module->registerManagers(key);
    modules[name] = std::move(module);
}

void Engine::registerManager(std::string_view name, std::shared_ptr<Manager> manager)
{
    EngineKey key;
    Manager* registered = manager.get();
    managers[name] = std::move(manager);
    registered->setEngine(key, this);
}

Manager* Engine::getManager(std::string_view name) const
{
    return managers.at(name).get();
}

void Engine::startEngine()
{
    EngineKey key;
    Logger* logger = getManager<Logger>();
    // Dependencies start before the managers that depend on them. If a manager needs setup and has
    // not had it, the process ends through flushLogAndExit before that manager's onStart runs.
    for (std::string_view name : computeManagerOrder(StartOrder)) {
        Manager* manager = getManager(name);
        if (manager->requiresSetup() && !manager->isSetupComplete()) {
            logger->log(SourceLocation::current(), LogLevel::Error, false, logCategory,
                        fmt::format("Unable to start the engine. Manager: {} requires setup before engine start. "
                                    "Please ensure that manager is properly setup before starting the application.",
                                    name));
            flushLogAndExit();
        }
        manager->onStart(key);
    }
    std::lock_guard lock(mutex);
    _bIsRunning = true;
}

void Engine::stopEngine()
{
    getManager<Logger>()->log(SourceLocation::current(), LogLevel::Info, false, logCategory,
                              "Engine stop request received.");
    {
        std::lock_guard lock(mutex);
        stopRequested = true;
    }
    wakeTickLoop();
}

void Engine::waitForTick(std::chrono::duration<double> timeout)
{
    std::unique_lock lock(wakeMutex);
    // wakePending stays true until a waiter clears it, so a wake sent before this call still ends
    // the wait at once. Whether the wait ends by timeout or by wake, the flag is cleared
    // afterwards.
    wakeCondition.wait_for(lock, timeout, [this] { return wakePending; });
    wakePending = false;
}

void Engine::wakeTickLoop()
{
    {
        std::lock_guard lock(wakeMutex);
        // The flag is set under wakeMutex, so a waiter between its predicate check and its sleep
        // cannot miss it.
        wakePending = true;
    }
    wakeCondition.notify_all();
}

bool Engine::tick(float)
{
    std::lock_guard lock(mutex);
    if (!stopRequested) {
        return false;
    }
    EngineKey key;
    // On the first tick after a stop, onPreShutdown goes to every manager, dependents first, and
    // the tick returns. Managers can then finish asynchronously; the base Manager::onPreShutdown
    // reports itself done at once.
    if (!preShutdownSent) {
        preShutdownSent = true;
        const auto order = computeManagerOrder(ShutdownOrder);
        getManager<Logger>()->log(
            SourceLocation::current(), LogLevel::Info, false, logCategory,
            fmt::format("Sending PreShutdown Request to Managers in the following order: {}.", fmt::join(order, ", ")));
        for (std::string_view name : order) {
            getManager(name)->onPreShutdown(key);
        }
        return false;
    }
    // Any manager still in pre-shutdown makes this tick return false. Each one that finishes wakes
    // the loop through Manager::setPreShutdownComplete, so the check runs again.
    for (const auto& [name, manager] : managers) {
        if (!manager->isPreShutdownComplete()) {
            return false;
        }
    }
    getManager<Logger>()->log(SourceLocation::current(), LogLevel::Info, false, logCategory,
                              "PreShutdown has completed.");
    _bIsRunning = false;
    shutDownEngine();
    return true;
}

void Engine::shutDownEngine()
{
    EngineKey key;
    const auto order = computeManagerOrder(ShutdownOrder);
    getManager<Logger>()->log(
        SourceLocation::current(), LogLevel::Info, false, logCategory,
        fmt::format("Sending Shutdown Request to Managers in the following order: {}.", fmt::join(order, ", ")));
    for (std::string_view name : order) {
        getManager(name)->onShutdown(key);
    }
}

bool Engine::isRunning() const
{
    std::lock_guard lock(mutex);
    return _bIsRunning;
}

std::vector<std::string_view> Engine::computeManagerOrder(int mode) const
{
    if (mode != StartOrder && mode != ShutdownOrder) {
        return {};
    }

    // Number the managers: the thread manager and the logger first (every other
    // manager depends on both, and the thread manager is the engine's root), then
    // the rest in registration order. Among managers that the dependency graph
    // leaves unordered, this numbering decides: the thread manager starts first,
    // the logger right after it.
    std::vector<std::string_view> indexToName;
    for (std::string_view root : {smartThreadManagerName, loggerName}) {
        if (managers.contains(root)) {
            indexToName.push_back(root);
        }
    }
    for (const auto& [name, manager] : managers) {
        if (name != smartThreadManagerName && name != loggerName) {
            indexToName.push_back(name);
        }
    }
    std::unordered_map<std::string_view, size_t> nameToIndex;
    for (size_t index = 0; index < indexToName.size(); ++index) {
        nameToIndex[indexToName[index]] = index;
    }

    // Edges run from a manager to the managers it depends on.
    using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS>;
    Graph graph(indexToName.size());
    for (size_t index = 0; index < indexToName.size(); ++index) {
        for (std::string_view dependency : managers.at(indexToName[index])->getDependencies()) {
            // A dependency that names an unregistered manager makes nameToIndex.at throw
            // std::out_of_range. A dependency cycle makes topological_sort throw boost::not_a_dag.
            boost::add_edge(index, nameToIndex.at(dependency), graph);
        }
    }
    // Every other manager is tied to both roots even if it does not list them, and at() throws if
    // either root is missing. A duplicate edge, such as TaskManager to SmartThreadManager, is
    // allowed by vecS.
    for (size_t index = 0; index < indexToName.size(); ++index) {
        const std::string_view name = indexToName[index];
        if (name != loggerName && name != smartThreadManagerName) {
            boost::add_edge(index, nameToIndex.at(loggerName), graph);
            boost::add_edge(index, nameToIndex.at(smartThreadManagerName), graph);
        }
    }

    // The sort emits each manager once everything it depends on has been emitted.
    std::vector<Graph::vertex_descriptor> finished;
    boost::topological_sort(graph, std::back_inserter(finished));
    std::vector<std::string_view> order;
    for (auto vertex : finished) {
        order.push_back(indexToName[vertex]);
    }
    // With edges TaskManager to SmartThreadManager and TaskManager to Logger, `finished` holds
    // both roots before TaskManager. Reversing the list makes TaskManager shut down first.
    if (mode == ShutdownOrder) {
        std::reverse(order.begin(), order.end());
    }
    return order;
}

}
