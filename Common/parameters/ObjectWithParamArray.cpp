#include "parameters/ObjectWithParamArray.h"

namespace
{
struct MasterArrays
{
    juce::CriticalSection lock;
    juce::Array<ObjectWithParamArray*> arrays;
};

MasterArrays& masterArrays()
{
    static MasterArrays instance;
    return instance;
}
} // namespace

void ObjectWithParamArray::setMasterParamArray (bool isMaster)
{
    auto& masters = masterArrays();
    const juce::ScopedLock sl (masters.lock);

    if (isMaster)
        masters.arrays.addIfNotAlreadyThere (this);
    else
        masters.arrays.removeAllInstancesOf (this);
}

bool ObjectWithParamArray::isMasterParamArray() const
{
    auto& masters = masterArrays();
    const juce::ScopedLock sl (masters.lock);
    return masters.arrays.contains (const_cast<ObjectWithParamArray*> (this));
}

bool ObjectWithParamArray::visitMasterParamArrays (const std::function<bool (ObjectWithParamArray&)>& visit)
{
    auto& masters = masterArrays();
    const juce::ScopedLock sl (masters.lock);

    for (auto* array : masters.arrays)
        if (visit (*array))
            return true;

    return false;
}

ObjectWithParamArray::~ObjectWithParamArray()
{
    setMasterParamArray (false);

    // Last first, so that a later parameter that refers to an earlier one goes before it.
    for (int i = params.size(); --i >= 0;)
        params.remove (i);

    paramGroups.clear();
}

void ObjectWithParamArray::addParamGroup (int firstIndex, int lastIndex, juce::String name)
{
    paramGroups.add ({firstIndex, lastIndex, std::move (name)});
}

juce::String ObjectWithParamArray::getParameterGroup (int index) const
{
    for (int i = paramGroups.size(); --i >= 0;)
    {
        const auto& group = paramGroups.getReference (i);
        if (group.firstIndex <= index && index <= group.lastIndex)
            return group.name;
    }

    return {};
}

MidiParam* ObjectWithParamArray::addPlaceholder (int number)
{
    auto* placeholder = params.add (new MidiParam ("Parameter" + juce::String (number), {0.0f, 1.0f, 0.0f, 1.0f}));
    placeholder->setName ({}, false); // keeps the id and host name, shows no name
    return placeholder;
}

MidiParam* ObjectWithParamArray::getMidiParam (int index)
{
    if (index < 0)
        return nullptr;

    while (params.size() <= index)
        addPlaceholder (params.size());

    return params[index];
}

ParameterValueObject* ObjectWithParamArray::getParamAsValue (int index)
{
    jassert (juce::isPositiveAndBelow (index, params.size()));
    return params.getUnchecked (index)->getParam();
}

void ObjectWithParamArray::linkToOtherParamArray (ObjectWithParamArray* other)
{
    if (other == nullptr)
    {
        for (auto* p : params)
            p->linkToParam (nullptr, true, true);
        return;
    }

    while (params.size() < other->params.size())
        addPlaceholder (params.size() + 1);

    // The other's "Enabled" switch stays its own; the parameters after it shift down by one.
    for (int j = 0, i = 0; j < params.size(); ++j)
    {
        if (j < other->params.size())
        {
            auto* source = other->params.getUnchecked (j);

            if (source->getName() == "Enabled")
                continue;

            params.getUnchecked (i++)->linkToParam (source, true, true);
        }
        else
        {
            params.getUnchecked (j)->linkToParam (nullptr, true, true);
        }
    }
}

void ObjectWithParamArray::loadScene (juce::ValueTree tree)
{
    for (auto* p : params)
        p->loadScene (tree);
}

void ObjectWithParamArray::saveScene (juce::ValueTree tree)
{
    for (auto* p : params)
        p->saveScene (tree);
}

void ObjectWithParamArray::loadSettings (juce::ValueTree tree)
{
    for (auto* p : params)
        p->loadSettings (tree);
}

void ObjectWithParamArray::saveSettings (juce::ValueTree tree)
{
    for (auto* p : params)
        p->saveSettings (tree);
}
