#include "core/JuceCompat.h"
