! The CO2 tables of co2dta for Fortran programs: co2dta_load fills the module
! arrays from a co2.dat file in-process, through the C interface of the
! loader (<co2dta/co2dta_c.h>), and never ends the program; co2dta_check
! says, as co2dat check does, whether the utility will load a file, and if not
! why and, for a file in another framing, the command that converts it.
!
!   use co2dta
!   call co2dta_load('co2.dat', stat, errmsg)
!   if (stat /= 0) error stop errmsg
!   print *, TabC(12, 7, 3)      ! TabC[3](12, 7)
!   call co2dta_check('co2.dat', stat, verdict=verdict, fix=fix)
module co2dta
  use, intrinsic :: iso_c_binding, only: c_char, c_float, c_int, c_long_long, c_null_char, c_ptr, c_size_t, &
                                         c_f_pointer
  use, intrinsic :: iso_fortran_env, only: int64
  implicit none
  private

  public :: NA, NB, NASQ, TabA1, TabA2, TabB, TabC, TabD, TabE, co2dta_load, co2dta_check

  integer, parameter :: NA = 39        ! vectors of groups A, D, E; order of the C matrices
  integer, parameter :: NB = NA - 1    ! vectors of group B
  integer, parameter :: NASQ = NA * NA ! values of one C matrix
  integer, parameter :: SET_SIZE = 6   ! tables in each of the groups B to E

  ! Zero until a load fills them, then as loaded; TabC(i, j, k) is TabC[k](i, j).
  real(c_float), save :: TabA1(NA) = 0, TabA2(NA) = 0
  real(c_float), save :: TabB(NB, SET_SIZE) = 0
  real(c_float), save :: TabC(NA, NA, SET_SIZE) = 0
  real(c_float), save :: TabD(NA, SET_SIZE) = 0, TabE(NA, SET_SIZE) = 0

  interface
    integer(c_int) function c_load(path, tables, failure) bind(C, name='co2dta_load')
      import :: c_char, c_int, c_ptr
      character(kind=c_char), intent(in) :: path(*)
      type(c_ptr), intent(out) :: tables, failure
    end function c_load

    type(c_ptr) function c_table(tables, name) bind(C, name='co2dta_table')
      import :: c_char, c_ptr
      type(c_ptr), value :: tables
      character(kind=c_char), intent(in) :: name(*)
    end function c_table

    integer(c_long_long) function c_failure_record(failure) bind(C, name='co2dta_failure_record')
      import :: c_long_long, c_ptr
      type(c_ptr), value :: failure
    end function c_failure_record

    integer(c_int) function c_failure_line(failure) bind(C, name='co2dta_failure_line')
      import :: c_int, c_ptr
      type(c_ptr), value :: failure
    end function c_failure_line

    type(c_ptr) function c_failure_report(failure) bind(C, name='co2dta_failure_report')
      import :: c_ptr
      type(c_ptr), value :: failure
    end function c_failure_report

    type(c_ptr) function c_failure_headline(failure) bind(C, name='co2dta_failure_headline')
      import :: c_ptr
      type(c_ptr), value :: failure
    end function c_failure_headline

    subroutine c_tables_free(tables) bind(C, name='co2dta_tables_free')
      import :: c_ptr
      type(c_ptr), value :: tables
    end subroutine c_tables_free

    subroutine c_failure_free(failure) bind(C, name='co2dta_failure_free')
      import :: c_ptr
      type(c_ptr), value :: failure
    end subroutine c_failure_free

    integer(c_int) function c_check(path, result) bind(C, name='co2dta_check')
      import :: c_char, c_int, c_ptr
      character(kind=c_char), intent(in) :: path(*)
      type(c_ptr), intent(out) :: result
    end function c_check

    integer(c_int) function c_check_code(result) bind(C, name='co2dta_check_code')
      import :: c_int, c_ptr
      type(c_ptr), value :: result
    end function c_check_code

    integer(c_long_long) function c_check_record(result) bind(C, name='co2dta_check_record')
      import :: c_long_long, c_ptr
      type(c_ptr), value :: result
    end function c_check_record

    ! The text accessors of the findings, which share one signature.
    type(c_ptr) function c_check_verdict(result) bind(C, name='co2dta_check_verdict')
      import :: c_ptr
      type(c_ptr), value :: result
    end function c_check_verdict

    type(c_ptr) function c_check_cause(result) bind(C, name='co2dta_check_cause')
      import :: c_ptr
      type(c_ptr), value :: result
    end function c_check_cause

    type(c_ptr) function c_check_framing(result) bind(C, name='co2dta_check_framing')
      import :: c_ptr
      type(c_ptr), value :: result
    end function c_check_framing

    type(c_ptr) function c_check_fix(result) bind(C, name='co2dta_check_fix')
      import :: c_ptr
      type(c_ptr), value :: result
    end function c_check_fix

    subroutine c_check_free(result) bind(C, name='co2dta_check_free')
      import :: c_ptr
      type(c_ptr), value :: result
    end subroutine c_check_free

    integer(c_size_t) function c_strlen(text) bind(C, name='strlen')
      import :: c_ptr, c_size_t
      type(c_ptr), value :: text
    end function c_strlen
  end interface

contains

  ! Loads the file as le_escreve_co2 loads co2.dat and fills the tables. Trailing
  ! blanks of path are not part of the name, as in OPEN. stat is 0 after a load,
  ! else the failure code of the utility's report (209: no such file; 217: the
  ! file ends early), and the tables are left as they were. On a failure errmsg
  ! gets the report's headline, record the record it names, line the loader's
  ! source line and report the whole report, lines ending in new_line('a');
  ! after a load errmsg is left alone, record and line are 0, report unallocated.
  subroutine co2dta_load(path, stat, errmsg, record, line, report)
    character(len=*), intent(in) :: path
    integer, intent(out) :: stat
    character(len=*), intent(inout), optional :: errmsg
    integer(int64), intent(out), optional :: record
    integer, intent(out), optional :: line
    character(len=:), allocatable, intent(out), optional :: report
    type(c_ptr) :: tables, failure

    stat = int(c_load(trim(path) // c_null_char, tables, failure))
    if (present(record)) record = 0
    if (present(line)) line = 0
    if (stat == 0) then
      call copy_tables(tables)
      call c_tables_free(tables)
      return
    end if
    if (present(errmsg)) errmsg = c_text(c_failure_headline(failure))
    if (present(record)) record = int(c_failure_record(failure), int64)
    if (present(line)) line = int(c_failure_line(failure))
    if (present(report)) report = c_text(c_failure_report(failure))
    call c_failure_free(failure)
  end subroutine co2dta_load

  ! Checks the file as co2dat check does, never modifying it nor opening a
  ! FIFO; trailing blanks of path are not part of the name. stat is 0 when
  ! le_escreve_co2 will load the file, 1 when it will not, 2 when the file
  ! cannot be looked at. verdict gets the verdict (for 2, why); code and record
  ! the failure code and the record the utility's report will name (0 when it
  ! loads); cause why the load fails; framing the name of another framing the
  ! file is likely in and fix the co2dat convert command that makes a copy the
  ! utility loads; each text empty when there is none.
  subroutine co2dta_check(path, stat, verdict, code, record, cause, framing, fix)
    character(len=*), intent(in) :: path
    integer, intent(out) :: stat
    character(len=:), allocatable, intent(out), optional :: verdict, cause, framing, fix
    integer, intent(out), optional :: code
    integer(int64), intent(out), optional :: record
    type(c_ptr) :: result

    stat = int(c_check(trim(path) // c_null_char, result))
    if (present(verdict)) verdict = c_text(c_check_verdict(result))
    if (present(code)) code = int(c_check_code(result))
    if (present(record)) record = int(c_check_record(result), int64)
    if (present(cause)) cause = c_text(c_check_cause(result))
    if (present(framing)) framing = c_text(c_check_framing(result))
    if (present(fix)) fix = c_text(c_check_fix(result))
    call c_check_free(result)
  end subroutine co2dta_check

  ! Copies every table of the loaded set into the module's arrays.
  subroutine copy_tables(tables)
    type(c_ptr), intent(in) :: tables
    real(c_float), pointer :: vector(:), matrix(:, :)
    integer :: k

    call c_f_pointer(c_table(tables, 'TabA1' // c_null_char), vector, [NA])
    TabA1 = vector
    call c_f_pointer(c_table(tables, 'TabA2' // c_null_char), vector, [NA])
    TabA2 = vector
    do k = 1, SET_SIZE
      call c_f_pointer(c_table(tables, table_name('TabB', k)), vector, [NB])
      TabB(:, k) = vector
      call c_f_pointer(c_table(tables, table_name('TabC', k)), matrix, [NA, NA])
      TabC(:, :, k) = matrix
      call c_f_pointer(c_table(tables, table_name('TabD', k)), vector, [NA])
      TabD(:, k) = vector
      call c_f_pointer(c_table(tables, table_name('TabE', k)), vector, [NA])
      TabE(:, k) = vector
    end do
  end subroutine copy_tables

  ! The C name of table k of a group, e.g. TabC[3], NUL-terminated.
  function table_name(group, k) result(name)
    character(len=*), intent(in) :: group
    integer, intent(in) :: k
    character(len=:), allocatable :: name

    name = group // '[' // achar(iachar('0') + k) // ']' // c_null_char
  end function table_name

  ! A copy of a NUL-terminated C string.
  function c_text(pointer) result(text)
    type(c_ptr), intent(in) :: pointer
    character(len=:), allocatable :: text
    character(kind=c_char), pointer :: chars(:)
    integer :: n, length

    length = int(c_strlen(pointer))
    call c_f_pointer(pointer, chars, [length])
    allocate(character(len=length) :: text)
    do n = 1, length
      text(n:n) = chars(n)
    end do
  end function c_text

end module co2dta
