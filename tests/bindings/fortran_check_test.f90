! co2dta_check from Fortran: the verdict, failing record, code and fix of a
! good file, a short one, one in another framing and a missing one.
program fortran_check_test
  use co2dta, only: co2dta_check
  use, intrinsic :: iso_fortran_env, only: int64, error_unit
  implicit none

  character(len=:), allocatable :: sample, short_file, big_endian, missing_file, verdict, cause, framing, fix
  integer :: stat, code, mismatches
  integer(int64) :: record

  if (command_argument_count() /= 4) then
    write (error_unit, '(a)') 'usage: fortran_check_test SAMPLE SHORT_FILE BIG_ENDIAN_FILE MISSING_FILE'
    stop 2
  end if
  sample = argument(1)
  short_file = argument(2)
  big_endian = argument(3)
  missing_file = argument(4)
  mismatches = 0

  ! Trailing blanks are not part of the name.
  call co2dta_check(sample // '  ', stat, verdict, code, record, cause, framing, fix)
  call expect(stat == 0 .and. code == 0 .and. record == 0, sample // ': not a loading file')
  call expect(verdict == 'le_escreve_co2 will load this file', sample // ': verdict "' // verdict // '"')
  call expect(len(cause) == 0 .and. len(framing) == 0 .and. len(fix) == 0, sample // ': a cause or a fix')

  call co2dta_check(short_file, stat, verdict, code, record, cause)
  call expect(stat == 1 .and. code == 217 .and. record == 26, short_file // ': not 217 on record 26')
  call expect(verdict == 'le_escreve_co2 will not load this file', short_file // ': verdict "' // verdict // '"')
  call expect(index(cause, 'Record 26 (TabE[6]) is missing') == 1, short_file // ': cause "' // cause // '"')

  call co2dta_check(big_endian, stat, code=code, record=record, framing=framing, fix=fix)
  call expect(stat == 1 .and. code == 217 .and. record == 1, big_endian // ': not 217 on record 1')
  call expect(framing == 'big-endian,4,negative', big_endian // ': framing "' // framing // '"')
  call expect(fix == 'co2dat convert ' // big_endian // ' -o ' // big_endian(:len(big_endian) - 4) // &
              '-native.dat --from big-endian,4,negative', big_endian // ': fix "' // fix // '"')

  call co2dta_check(missing_file, stat, verdict)
  call expect(stat == 2 .and. index(verdict, 'No such file or directory') > 0, missing_file // ': "' // verdict // '"')

  ! A main program's variables live to its end, where nothing frees them:
  ! freed here, so that a leak checker sees only what the module leaves.
  deallocate(sample, short_file, big_endian, missing_file, verdict, cause, framing, fix)
  if (mismatches /= 0) stop 1

contains

  subroutine expect(holds, what)
    logical, intent(in) :: holds
    character(len=*), intent(in) :: what

    if (.not. holds) then
      write (error_unit, '(a, a)') 'fortran_check_test: ', what
      mismatches = mismatches + 1
    end if
  end subroutine expect

  function argument(n) result(text)
    integer, intent(in) :: n
    character(len=:), allocatable :: text
    integer :: length

    call get_command_argument(n, length=length)
    allocate(character(len=length) :: text)
    call get_command_argument(n, text)
  end function argument

end program fortran_check_test
