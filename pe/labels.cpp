#include "pe/labels.h"
