// Finding the master processor's parameter that shares a parameter's value object, so that a nested
// processor's parameter lets that one own its MIDI and key map.

#include "parameters/MidiParam.h"
#include "parameters/ObjectWithParamArray.h"

bool MidiParam::isPrimaryProcessorParameter() const
{
    return ObjectWithParamArray::visitMasterParamArrays ([this] (ObjectWithParamArray& array)
                                                         { return array.params.contains (this); });
}

void MidiParam::resolveMasterParam()
{
    const auto isPrimary = isPrimaryProcessorParameter();

    if (isPrimary)
        if (auto* master = masterParam.get(); master != nullptr && master->valueObject == valueObject)
            return;

    masterParam = nullptr;

    if (isPrimary || valueObject == nullptr)
        return;

    ObjectWithParamArray::visitMasterParamArrays (
        [this] (ObjectWithParamArray& array)
        {
            for (auto* p : array.params)
            {
                if (p != this && p->valueObject == valueObject)
                {
                    masterParam = p;
                    return true;
                }
            }
            return false;
        });
}
