#include "pe/pe.h"
