"""Model tests fit many small models: BLAS and OpenMP run single-threaded so a busy machine
does not turn each tiny fit into a wait on thread hand-offs."""
import pytest
from threadpoolctl import threadpool_limits


@pytest.fixture(autouse=True, scope="session")
def single_threaded_blas():
    with threadpool_limits(limits=1):
        yield
